#pragma once

#include "rule.h"

#include <QString>

// Rules as the user types them, in the window or in a rule file: the two characters backslash and "n" stand
// for a line feed (scanned from the left, never overlapping), so a keyword cannot search for a real backslash
// followed by "n". A line break pasted into a rule means the same as a typed one, whatever its form: CR LF
// and a lone CR become one line feed each, because files are read without carriage returns and written with
// one before every line feed (a keyword holding one would never match, a replacement would write CR CR LF).
// U+2028 and U+2029 are characters like any other here: files keep them, so rules find and write them.
namespace TypedRule {

QString withLineBreaks(QString typed);

Rule fromTyped(const QString& keyword, const QString& replacement);

} // namespace TypedRule
