/*
 * Moves rule tables between files and rows of cells. Reading is left to RuleFile; its parsed rules
 * are turned back into typed cells, and its error text is split by problemOf into a line number
 * and a message. Writing goes from rows through csv, which quotes and joins the fields, to one
 * replacement of the file. The caller's rows are cleared only after a successful parse, so a
 * refused file leaves them as they were.
 */
#include "ruletablefile.h"

#include "rulefile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

QString typed(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString csvField(const QString& field)
{
    // Spaces at either end are quoted too, since a reader may trim a bare field. A field a"b
    // becomes "a""b": inner quotes are doubled, then the whole is wrapped.
    static const QRegularExpression special(QStringLiteral("[\",\\r\\n]|^\\s|\\s$"));
    if (!special.match(field).hasMatch())
        return field;
    return QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

} // namespace

// RuleFile names the file and the line in front of its message: "PATH:LINE: message" or "PATH: message".
RuleTableFile::Problem RuleTableFile::problemOf(const QString& path, const QString& error)
{
    Problem problem;
    problem.message = error;
    if (!error.startsWith(path + QLatin1Char(':')))
        return problem;
    const QString rest = error.mid(path.size() + 1);
    static const QRegularExpression atLine(QStringLiteral("^(\\d+): (.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = atLine.match(rest);
    if (match.hasMatch()) {
        problem.line = match.captured(1).toInt();
        problem.message = match.captured(2);
    } else {
        problem.message = rest.trimmed();
    }
    return problem;
}

bool RuleTableFile::readRules(const QString& path, QVector<QStringList>* rows, Problem* problem)
{
    RuleList rules;
    QString error;
    if (!RuleFile::readRules(path, &rules, &error)) {
        *problem = problemOf(path, error);
        return false;
    }
    rows->clear();
    for (const Rule& rule : qAsConst(rules))
        rows->append({typed(rule.first), typed(rule.second)});
    return true;
}

bool RuleTableFile::readGrid(const QString& path, QStringList* files, QVector<QStringList>* rows,
                             Problem* problem)
{
    RuleGrid grid;
    QString error;
    if (!RuleFile::readGrid(path, files, &grid, &error)) {
        *problem = problemOf(path, error);
        return false;
    }
    QVector<RuleList> perFile;
    for (int file = 0; file < files->size(); ++file)
        perFile.append(grid.rulesFor(file));
    rows->clear();
    for (int row = 0; row < grid.rowCount(); ++row) {
        // The keyword comes from the first file's rules and each replacement from that file's own
        // list at the same row. value() yields empty cells where a list is missing or shorter,
        // instead of reading out of range.
        QStringList cells{typed(perFile.value(0).value(row).first)};
        for (const RuleList& rules : qAsConst(perFile))
            cells << typed(rules.value(row).second);
        rows->append(cells);
    }
    return true;
}

QString RuleTableFile::gridHeaderName(const QString& gridPath, const QString& file)
{
    const QString relative = QFileInfo(gridPath).absoluteDir().relativeFilePath(file);
    // For a grid in /d, /d/sub/a.txt gives sub/a.txt, while /e/a.txt gives ../e/a.txt and so the
    // whole path. Testing for "../" with its slash keeps a name such as "..a.txt" relative. On
    // Windows a file on another drive has no relative path.
    if (QDir::isRelativePath(relative) && relative != QLatin1String("..") &&
        !relative.startsWith(QLatin1String("../")))
        return relative;
    return QDir::toNativeSeparators(file);
}

QByteArray RuleTableFile::csv(const QVector<QStringList>& rows)
{
    QString text;
    for (const QStringList& row : rows) {
        QStringList fields;
        for (const QString& field : row)
            fields << csvField(field);
        text += fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

bool RuleTableFile::write(const QString& path, const QVector<QStringList>& rows, QString* error)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and only commit() puts it in place of the old one.
    if (file.open(QIODevice::WriteOnly) && file.write(csv(rows)) >= 0 && file.commit())
        return true;
    *error = file.errorString();
    return false;
}
