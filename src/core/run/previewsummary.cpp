/*
 * Folds each file's report into running totals, from which the overall match count and the rules
 * without a match are worked out when asked.
 */
#include "previewsummary.h"

void PreviewSummary::add(const FileReport& report)
{
    ++m_files;
    const Outcome outcome = outcomeOf(report);
    ++m_counts[int(outcome)];
    if (outcome == Outcome::Rewritten && report.converted)
        ++m_converted;
    // Only ever grows, filling with zeros: totals {2, 0} and a report of {1, 3, 4} give {3, 3, 4}.
    if (report.matches.size() > m_matches.size())
        m_matches.resize(report.matches.size());
    for (int i = 0; i < report.matches.size(); ++i) {
        m_matches[i] += report.matches.at(i);
        if (outcome == Outcome::Rewritten)
            m_matchesRewritten += report.matches.at(i);
    }
}

qint64 PreviewSummary::matches() const
{
    qint64 total = 0;
    for (qint64 count : m_matches)
        total += count;
    return total;
}

// Totals of {3, 0, 0} give {1, 2}.
QVector<int> PreviewSummary::unmatchedRules() const
{
    QVector<int> unmatched;
    for (int i = 0; i < m_matches.size(); ++i) {
        if (m_matches.at(i) == 0)
            unmatched.append(i);
    }
    return unmatched;
}
