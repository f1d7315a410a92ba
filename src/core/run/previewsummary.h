#pragma once

#include "filereport.h"

#include <QVector>

// The totals of a run or of its dry run, as the window shows them everywhere: files (that would be)
// rewritten, that read the same afterwards, that failed, that a stop left alone, and the matches of every
// rule over all files (rule i of every file counts for rule i: in Mode 2 that is the grid's row i).
class PreviewSummary
{
public:
    using Outcome = FileReport::Outcome;
    static Outcome outcomeOf(const FileReport& report) { return report.outcome(); }

    explicit PreviewSummary(int ruleCount = 0) : m_matches(ruleCount, 0) {}
    void add(const FileReport& report);

    int files() const { return m_files; }
    int count(Outcome outcome) const { return m_counts[int(outcome)]; }
    qint64 matches() const;
    // Those in the files whose content changed: the replacements a run made.
    qint64 matchesRewritten() const { return m_matchesRewritten; }
    // Files rewritten in another encoding or mark than they were read in.
    int converted() const { return m_converted; }
    const QVector<qint64>& matchesPerRule() const { return m_matches; }
    // The rules (by index) that matched in no file read.
    QVector<int> unmatchedRules() const;

private:
    int m_files = 0;
    int m_counts[4] = {0, 0, 0, 0};
    QVector<qint64> m_matches;
    qint64 m_matchesRewritten = 0;
    int m_converted = 0;
};
