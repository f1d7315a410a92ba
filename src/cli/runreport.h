#pragma once

#include "filereport.h"
#include "rule.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// What a command-line run did, file by file in the order the files were given: the summary on standard
// output, the lines of a dry run, and the report file in CSV or JSON.
class RunReport
{
public:
    // ruleLabels: one per rule, as the summary names it.
    RunReport(const QStringList& paths, const QStringList& ruleLabels, bool dryRun);

    void add(const FileReport& report);
    void setSeconds(double seconds) { m_seconds = seconds; }
    // The run was stopped (Ctrl+C): the files it did not start are counted apart from the failures.
    void setStopped(bool stopped) { m_stopped = stopped; }
    // The encoding, as shown, that the run converts its files to; empty where it converts none.
    void setConversion(const QString& encoding) { m_convertedTo = encoding; }

    int count(FileReport::Status status) const;
    // Files whose new content is in another encoding or mark than their old one.
    int countConverted() const;
    // Files the run did not start because it was stopped.
    int countStopped() const;
    // The counts, the matches per rule (the first maxRulesShown of them) and the failures.
    QString summary() const;
    QString dryRunLines() const;
    // One line per file that failed, for a reason other than the run's stop.
    QString failureLines() const;

    static constexpr int maxRulesShown = 20;
    static constexpr int maxLabelShown = 80; // characters of a rule as the summary shows it

    // UTF-8 with a byte-order mark (which spreadsheets need to take it for UTF-8), CR LF line ends.
    QByteArray csv() const;
    QByteArray json() const;

private:
    // In the files rewritten (or, in a dry run, that would be).
    QVector<int> matchesPerRule() const;
    int countFailed() const;
    QString counts() const;
    QString ruleLines() const;

    QVector<FileReport> m_files;
    QHash<QString, int> m_index;
    QStringList m_ruleLabels;
    bool m_dryRun;
    bool m_stopped = false;
    double m_seconds = 0;
    QString m_convertedTo;
};
