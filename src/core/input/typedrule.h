#pragma once

#include "rule.h"

#include <QString>

// Rules as the user types them, in the window or in a rule file: the two characters backslash and "n" stand
// for a line feed (scanned from the left, never overlapping), so a keyword cannot search for a real backslash
// followed by "n".
namespace TypedRule {

QString withLineBreaks(QString typed);

Rule fromTyped(const QString& keyword, const QString& replacement);

} // namespace TypedRule
