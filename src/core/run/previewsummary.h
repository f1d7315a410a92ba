#pragma once

#include "filereport.h"

#include <QVector>

// The totals of a dry run as the preview shows them: files that would be rewritten, that would read the same
// afterwards, that would fail, and the matches of every rule over all files (rule i of every file counts for
// rule i: in Mode 2 that is the grid's row i).
class PreviewSummary
{
public:
    enum class Outcome
    {
        Rewritten, // the content would change
        Same,      // written back, but byte for byte as it is (or left alone)
        Failed,
    };
    static Outcome outcomeOf(const FileReport& report);

    explicit PreviewSummary(int ruleCount = 0) : m_matches(ruleCount, 0) {}
    void add(const FileReport& report);

    int files() const { return m_files; }
    int count(Outcome outcome) const { return m_counts[int(outcome)]; }
    qint64 matches() const;
    const QVector<qint64>& matchesPerRule() const { return m_matches; }
    // The rules (by index) that matched in no file read.
    QVector<int> unmatchedRules() const;

private:
    int m_files = 0;
    int m_counts[3] = {0, 0, 0};
    QVector<qint64> m_matches;
};
