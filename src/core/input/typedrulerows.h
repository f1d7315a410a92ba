#pragma once

#include "rule.h"
#include "rulegrid.h"

#include <QStringList>
#include <QVector>

// The rows of the window's rule table or Mode-2 grid as typed: a keyword, and its replacement (the table) or
// one replacement per file (the grid). The engine puts an empty keyword's replacement before every character
// of a file and after the last, so a row with a replacement but no keyword would ruin every file: the window
// names that row and runs nothing. A row with nothing in it changes nothing and is left out. A keyword of
// spaces only is a keyword like any other.
class TypedRuleRows
{
public:
    void appendRow(const QString& keyword, const QStringList& replacements);

    // The first row (counted from 0) with a replacement but no keyword; -1 where there is none.
    int firstRowWithoutKeyword() const;

    // The table's rules: the first replacement of every row that is not left out, typed line breaks
    // converted.
    RuleList rules() const;
    // The grid of every row that is not left out.
    RuleGrid grid() const;

private:
    bool isBlank(int row) const;

    QStringList m_keywords;
    QVector<QStringList> m_replacements;
};
