/*
 * Keeps keywords and replacements in two lists of equal length, matched by row, and converts them
 * to rules only on request.
 */
#include "rulegrid.h"

#include "typedrule.h"

void RuleGrid::appendRow(const QString& keyword, const QStringList& replacements)
{
    m_keywords.append(keyword);
    m_replacements.append(replacements);
}

RuleList RuleGrid::rulesFor(int file) const
{
    RuleList rules;
    rules.reserve(m_keywords.size());
    // value() gives an empty string past a row's end: with cells a and b, file 2 gets "".
    for (int row = 0; row < m_keywords.size(); ++row)
        rules.append(TypedRule::fromTyped(m_keywords.at(row), m_replacements.at(row).value(file)));
    return rules;
}

QVector<ReplaceJob> RuleGrid::jobs(const QStringList& paths) const
{
    QVector<ReplaceJob> jobs;
    jobs.reserve(paths.size());
    for (int file = 0; file < paths.size(); ++file)
        jobs.append({paths.at(file), rulesFor(file)});
    return jobs;
}
