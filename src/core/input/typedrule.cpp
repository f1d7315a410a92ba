#include "typedrule.h"

namespace TypedRule {

QString withLineBreaks(QString typed)
{
    // Carriage returns first: a CR before a typed "\n" is a line break of its own, not half of a CR LF.
    if (typed.contains(QLatin1Char('\r'))) {
        typed.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        typed.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return typed.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

Rule fromTyped(const QString& keyword, const QString& replacement)
{
    return {withLineBreaks(keyword), withLineBreaks(replacement)};
}

} // namespace TypedRule
