#include "rulefile.h"

#include "autoencoding.h"
#include "csvreader.h"
#include "filetext.h"
#include "pathlist.h"
#include "typedrule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("RuleFile", source);
}

QString atLine(const QString& path, int line, const QString& message)
{
    return path + QLatin1Char(':') + QString::number(line) + QLatin1String(": ") + message;
}

bool isCsv(const QString& path)
{
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

// Tab-separated lines have no quoting: a tab always separates, every other character is text.
QVector<CsvReader::Record> tabSeparatedRecords(const QString& content)
{
    QVector<CsvReader::Record> records;
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i)
        records.append({i + 1, lines.at(i).split(QLatin1Char('\t'))});
    return records;
}

// Whether the header's name for a file, taken relative to folder, stays within it: no absolute path, no path
// on another drive, no ".." that climbs above it.
bool namesFileWithin(const QDir& folder, const QString& name)
{
    if (!QDir::isRelativePath(name))
        return false;
    const QString root = QDir::cleanPath(folder.absolutePath());
    const QString file = QDir::cleanPath(folder.absoluteFilePath(name));
    return file.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// Spreadsheets pad every row to the widest one: empty cells at the end of a row carry nothing.
int usedFields(const QStringList& fields)
{
    int used = fields.size();
    while (used > 0 && fields.at(used - 1).isEmpty())
        --used;
    return used;
}

} // namespace

bool RuleFile::readText(const QString& path, QString* content, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QLatin1String(": ") + text("cannot be read: ") + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = path + QLatin1String(": ") + text("cannot be read: ") + file.errorString();
        return false;
    }
    QTextCodec* codec = AutoEncoding::codecFor(bytes, QTextCodec::codecForName("GBK"));
    if (FileText::decode(bytes, codec, content) != FileText::Error::None) {
        *error = path + QLatin1String(": ") + text("cannot be decoded (neither UTF-8, UTF-16 nor GBK)");
        return false;
    }
    return true;
}

bool RuleFile::readRules(const QString& path, RuleList* rules, QString* error)
{
    QString content;
    if (!readText(path, &content, error))
        return false;
    QVector<CsvReader::Record> records;
    if (isCsv(path)) {
        QString problem;
        int line = 0;
        if (!CsvReader::parse(content, QLatin1Char(','), &records, &problem, &line)) {
            *error = atLine(path, line, problem);
            return false;
        }
    } else {
        records = tabSeparatedRecords(content);
    }

    rules->clear();
    for (const CsvReader::Record& record : qAsConst(records)) {
        if (CsvReader::isBlank(record))
            continue;
        if (record.fields.size() < 2) {
            *error = atLine(path, record.line,
                            isCsv(path) ? text("a keyword without a replacement field (keyword,replacement)")
                                        : text("no tab between keyword and replacement"));
            return false;
        }
        if (usedFields(record.fields) > 2) {
            *error = atLine(path, record.line, text("more than two fields (keyword, replacement)"));
            return false;
        }
        if (record.fields.at(0).isEmpty()) {
            *error = atLine(path, record.line, text("empty keyword"));
            return false;
        }
        rules->append(TypedRule::fromTyped(record.fields.at(0), record.fields.at(1)));
    }
    return true;
}

bool RuleFile::readGrid(const QString& path, QStringList* files, RuleGrid* grid, QString* error)
{
    QString content;
    if (!readText(path, &content, error))
        return false;
    QVector<CsvReader::Record> records;
    QString problem;
    int line = 0;
    if (!CsvReader::parse(content, QLatin1Char(','), &records, &problem, &line)) {
        *error = atLine(path, line, problem);
        return false;
    }
    int first = 0;
    while (first < records.size() && CsvReader::isBlank(records.at(first)))
        ++first;
    if (first == records.size()) {
        *error = path + QLatin1String(": ") + text("no header row naming the files");
        return false;
    }

    const CsvReader::Record& header = records.at(first);
    const int columns = usedFields(header.fields);
    if (columns < 2) {
        *error = atLine(path, header.line, text("the header row names no file"));
        return false;
    }
    const QDir folder = QFileInfo(path).absoluteDir();
    PathList named;
    files->clear();
    for (int column = 1; column < columns; ++column) {
        const QString name = header.fields.at(column);
        if (name.isEmpty()) {
            *error = atLine(path, header.line, text("column %1 of the header names no file").arg(column + 1));
            return false;
        }
        if (!namesFileWithin(folder, name)) {
            *error = atLine(path, header.line,
                            text("column %1 of the header names a file outside the grid's folder: %2")
                                .arg(column + 1)
                                .arg(name));
            return false;
        }
        const QString file = QDir::cleanPath(folder.absoluteFilePath(name));
        if (!named.add(file)) {
            *error = atLine(path, header.line, text("the header names the file %1 twice").arg(name));
            return false;
        }
        files->append(file);
    }

    *grid = RuleGrid();
    for (int i = first + 1; i < records.size(); ++i) {
        const CsvReader::Record& record = records.at(i);
        if (CsvReader::isBlank(record))
            continue;
        if (usedFields(record.fields) > columns) {
            *error = atLine(path, record.line, text("more cells than the header names files"));
            return false;
        }
        if (record.fields.at(0).isEmpty()) {
            *error = atLine(path, record.line, text("empty keyword"));
            return false;
        }
        grid->appendRow(record.fields.at(0), record.fields.mid(1, columns - 1));
    }
    return true;
}
