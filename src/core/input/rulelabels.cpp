/*
 * Builds one display label per rule, in the order of the rules, so a label's index is also its
 * rule's index.
 */
#include "rulelabels.h"

namespace {

QString shown(const QString& part)
{
    // QString(part) is a copy, because replace() edits in place; a line feed between a and b shows
    // as "a\nb" on one line.
    return QLatin1Char('"') + QString(part).replace(QLatin1Char('\n'), QLatin1String("\\n")) +
           QLatin1Char('"');
}

} // namespace

namespace RuleLabels {

QStringList ofRules(const RuleList& rules)
{
    QStringList labels;
    labels.reserve(rules.size());
    for (const Rule& rule : rules)
        labels << shown(rule.first) + QLatin1String(" -> ") + shown(rule.second);
    return labels;
}

QStringList ofKeywords(const RuleList& rules)
{
    QStringList labels;
    labels.reserve(rules.size());
    for (const Rule& rule : rules)
        labels << shown(rule.first);
    return labels;
}

} // namespace RuleLabels
