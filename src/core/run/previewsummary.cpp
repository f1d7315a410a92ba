#include "previewsummary.h"

PreviewSummary::Outcome PreviewSummary::outcomeOf(const FileReport& report)
{
    switch (report.status) {
    case FileReport::Status::Rewritten:
        return report.sameContent ? Outcome::Same : Outcome::Rewritten;
    case FileReport::Status::Unchanged:
        return Outcome::Same;
    case FileReport::Status::Failed:
        break;
    }
    return Outcome::Failed;
}

void PreviewSummary::add(const FileReport& report)
{
    ++m_files;
    ++m_counts[int(outcomeOf(report))];
    if (report.matches.size() > m_matches.size())
        m_matches.resize(report.matches.size());
    for (int i = 0; i < report.matches.size(); ++i)
        m_matches[i] += report.matches.at(i);
}

qint64 PreviewSummary::matches() const
{
    qint64 total = 0;
    for (qint64 count : m_matches)
        total += count;
    return total;
}

QVector<int> PreviewSummary::unmatchedRules() const
{
    QVector<int> unmatched;
    for (int i = 0; i < m_matches.size(); ++i) {
        if (m_matches.at(i) == 0)
            unmatched.append(i);
    }
    return unmatched;
}
