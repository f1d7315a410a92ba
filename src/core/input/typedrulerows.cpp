/*
 * Collects typed rows in two parallel lists, one entry each per appendRow, and hands them on as a
 * grid without the blank rows. Row numbers from firstRowWithoutKeyword count blank rows too, so
 * they match the rows as appended.
 */
#include "typedrulerows.h"

#include <algorithm>

void TypedRuleRows::appendRow(const QString& keyword, const QStringList& replacements)
{
    m_keywords.append(keyword);
    m_replacements.append(replacements);
}

int TypedRuleRows::firstRowWithoutKeyword() const
{
    for (int row = 0; row < m_keywords.size(); ++row) {
        if (m_keywords.at(row).isEmpty() && !isBlank(row))
            return row;
    }
    return -1;
}

RuleList TypedRuleRows::rules() const
{
    // The table is treated as a grid with a single file, number 0.
    return grid().rulesFor(0);
}

RuleGrid TypedRuleRows::grid() const
{
    RuleGrid kept;
    for (int row = 0; row < m_keywords.size(); ++row) {
        if (!isBlank(row))
            kept.appendRow(m_keywords.at(row), m_replacements.at(row));
    }
    return kept;
}

bool TypedRuleRows::isBlank(int row) const
{
    const QStringList& replacements = m_replacements.at(row);
    // all_of is true for an empty list, so a row with neither keyword nor replacements is blank.
    return m_keywords.at(row).isEmpty() &&
           std::all_of(replacements.cbegin(), replacements.cend(),
                       [](const QString& replacement) { return replacement.isEmpty(); });
}
