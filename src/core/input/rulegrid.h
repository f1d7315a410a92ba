#pragma once

#include "replacejob.h"
#include "rule.h"

#include <QStringList>
#include <QVector>

// The Mode-2 grid as text: one keyword per row, and in each row one replacement per file, cells as typed.
// File k of the run gets the rules (keyword of row r, replacement k of row r) for every row, in row order;
// no row is skipped, and a cell the row does not have reads as empty (the keyword is then deleted from
// that file).
class RuleGrid
{
public:
    void appendRow(const QString& keyword, const QStringList& replacements);
    int rowCount() const { return m_keywords.size(); }

    // Typed line breaks are converted in keywords and replacements.
    RuleList rulesFor(int file) const;
    // Path k gets the rules of file k.
    QVector<ReplaceJob> jobs(const QStringList& paths) const;

private:
    QStringList m_keywords;
    QVector<QStringList> m_replacements;
};
