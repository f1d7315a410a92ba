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

    int count(FileReport::Status status) const;
    QString summary() const;
    QString dryRunLines() const;
    QString failureLines() const;

    // UTF-8 with a byte-order mark (which spreadsheets need to take it for UTF-8), CR LF line ends.
    QByteArray csv() const;
    QByteArray json() const;

private:
    QVector<int> matchesPerRule() const;

    QVector<FileReport> m_files;
    QHash<QString, int> m_index;
    QStringList m_ruleLabels;
    bool m_dryRun;
    double m_seconds = 0;
};
