#pragma once

#include "filereport.h"

#include <QString>
#include <QVector>

// The command line's own words (help, summaries, usage errors), marked for translation under "darvio".
namespace CliText {

QString text(const char* source);
// "1 file", "2 files".
QString files(int count);
// "  path: detail\n", the form of every list of files with a reason.
QString fileLine(const QString& path, const QString& detail);
// One such line per failed file, with its reason: the failure list of every command.
QString failureLines(const QVector<FileReport>& reports);

} // namespace CliText
