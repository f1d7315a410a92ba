/*
 * Looks up the command line's messages for translation and builds from them the file counts and
 * failure lists that go to the user.
 */
#include "clitext.h"

#include <QCoreApplication>

namespace CliText {

QString text(const char* source)
{
    return QCoreApplication::translate("darvio", source);
}

QString files(int count)
{
    // Zero takes the plural as well: "0 files", "1 file", "2 files".
    return (count == 1 ? text("%1 file") : text("%1 files")).arg(count);
}

QString fileLine(const QString& path, const QString& detail)
{
    return QLatin1String("  ") + path + QLatin1String(": ") + detail + QLatin1Char('\n');
}

QString failureLines(const QVector<FileReport>& reports)
{
    QString lines;
    for (const FileReport& report : reports) {
        if (report.status == FileReport::Status::Failed)
            lines += fileLine(report.filePath, report.failure.text());
    }
    return lines;
}

} // namespace CliText
