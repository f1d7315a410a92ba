#pragma once

#include <QString>

// The command line's own words (help, summaries, usage errors), marked for translation under "darvio".
namespace CliText {

QString text(const char* source);
// "1 file", "2 files".
QString files(int count);

} // namespace CliText
