/*
 * Turns rule and grid files into rules as they stream in: RuleFileText::read hands over decoded
 * pieces of whole lines, CsvReader cuts them into records, and a take callback checks and stores
 * each record. readRules and readGrid each supply their own callback and share readRecords for the
 * reading and its messages. A callback that returns false must have set the error first. Results
 * are cleared at the start and filled along the way, so after a failure they may still hold what
 * came before the faulty record.
 */
#include "rulefile.h"

#include "csvreader.h"
#include "pathlist.h"
#include "rulefiletext.h"
#include "typedrule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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

// Whether the header's name for a file, taken relative to folder, stays within it: no absolute path, no path
// on another drive, no ".." that climbs above it.
bool namesFileWithin(const QDir& folder, const QString& name)
{
    if (!QDir::isRelativePath(name))
        return false;
    // Both paths are cleaned before they are compared, so that "sub/../../x.txt" is judged by
    // where it ends up, not by how it starts.
    const QString root = QDir::cleanPath(folder.absolutePath());
    const QString file = QDir::cleanPath(folder.absoluteFilePath(name));
    // The closing slash keeps siblings out: /a/grid2/x.txt starts with /a/grid but not with
    // /a/grid/. A root such as "/" already ends in one.
    return file.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// Spreadsheets pad every row to the widest one: empty cells at the end of a row carry nothing.
int usedFields(const QStringList& fields)
{
    // Only the end is trimmed: "a,b,," counts 2 fields, while "a,,c" counts 3, because an empty
    // cell in between still holds its column.
    int used = fields.size();
    while (used > 0 && fields.at(used - 1).isEmpty())
        --used;
    return used;
}

} // namespace

// The file's records handed to take one by one as they are read: CSV, or tab-separated text, which has no
// quoting. False with the message where the file cannot be read or is malformed; where take stopped the
// reading, its own message stands.
bool RuleFile::readRecords(const QString& path, bool csv, const CsvReader::Take& take, QString* error)
{
    CsvReader reader(csv ? QLatin1Char(',') : QLatin1Char('\t'),
                     csv ? CsvReader::Quoting::Quotes : CsvReader::Quoting::None);
    QString problem;
    const RuleFileText::Take read = [&](const QString& piece) { return reader.read(piece, take); };
    // finish() comes after the last piece, since the last line may lack its line feed and its
    // record would otherwise stay pending.
    if (RuleFileText::read(path, read, &problem) && reader.finish(take))
        return true;
    // Three sources of failure, told apart by which message is set: the file itself, the CSV
    // syntax, or take. For the last both are empty, and error is left as take wrote it.
    if (!problem.isEmpty())
        *error = path + QLatin1String(": ") + problem;
    else if (!reader.error().isEmpty())
        *error = atLine(path, reader.errorLine(), reader.error());
    return false;
}

bool RuleFile::readRules(const QString& path, RuleList* rules, QString* error)
{
    const bool csv = isCsv(path);
    rules->clear();
    const CsvReader::Take take = [&](const CsvReader::Record& record) {
        if (CsvReader::isBlank(record))
            return true;
        // Counts the raw fields, not the used ones: "key," has two and is a rule with an empty
        // replacement, while "key" alone is refused.
        if (record.fields.size() < 2) {
            *error = atLine(path, record.line,
                            csv ? text("a keyword without a replacement field (keyword,replacement)")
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
        return true;
    };
    if (!readRecords(path, csv, take, error))
        return false;
    rules->squeeze();
    return true;
}

bool RuleFile::readGrid(const QString& path, QStringList* files, RuleGrid* grid, QString* error)
{
    files->clear();
    *grid = RuleGrid();
    // Zero also means that no header has been read; readHeader sets at least 2, so only the first
    // record that is not blank is taken as the header.
    int columns = 0; // of the header, once read
    const CsvReader::Take take = [&](const CsvReader::Record& record) {
        if (CsvReader::isBlank(record))
            return true;
        if (columns == 0)
            return readHeader(path, record, files, &columns, error);
        if (usedFields(record.fields) > columns) {
            *error = atLine(path, record.line, text("more cells than the header names files"));
            return false;
        }
        if (record.fields.at(0).isEmpty()) {
            *error = atLine(path, record.line, text("empty keyword"));
            return false;
        }
        // Cuts off padding beyond the header: with columns = 3, "k,a,b,," keeps a and b. A shorter
        // row "k,a" keeps just a, and RuleGrid reads the missing cell as empty.
        grid->appendRow(record.fields.at(0), record.fields.mid(1, columns - 1));
        return true;
    };
    if (!readRecords(path, true, take, error))
        return false;
    // Reached without an error when the file is empty or holds blank lines only.
    if (columns == 0) {
        *error = path + QLatin1String(": ") + text("no header row naming the files");
        return false;
    }
    return true;
}

// Sets columns only on success. The files keep the header's order, so files[k] belongs to column k
// + 1 of the record, which is replacement k of each grid row.
bool RuleFile::readHeader(const QString& path, const CsvReader::Record& header, QStringList* files,
                          int* columns, QString* error)
{
    const int used = usedFields(header.fields);
    if (used < 2) {
        *error = atLine(path, header.line, text("the header row names no file"));
        return false;
    }
    const QDir folder = QFileInfo(path).absoluteDir();
    PathList named;
    for (int column = 1; column < used; ++column) {
        const QString name = header.fields.at(column);
        // An empty cell between names is refused rather than passed over, since skipping it would
        // shift later files against their replacements. The message counts columns from 1, hence
        // column + 1.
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
        // PathList also compares canonical paths and file identities, so a link or hard link to a
        // file named earlier is refused too.
        if (!named.add(file)) {
            *error = atLine(path, header.line, text("the header names the file %1 twice").arg(name));
            return false;
        }
        files->append(file);
    }
    *columns = used;
    return true;
}
