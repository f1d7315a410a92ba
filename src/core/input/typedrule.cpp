#include "typedrule.h"

namespace TypedRule {

QString withLineBreaks(QString typed)
{
    return typed.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

Rule fromTyped(const QString& keyword, const QString& replacement)
{
    return {withLineBreaks(keyword), withLineBreaks(replacement)};
}

} // namespace TypedRule
