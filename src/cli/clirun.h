#pragma once

#include "clioptions.h"
#include "filereport.h"
#include "pathlist.h"
#include "replacejob.h"
#include "replacerun.h"
#include "rewriteoptions.h"
#include "runbackup.h"
#include "runreport.h"
#include "stopsignals.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

// One run of darvio: the files and rules the command line names, checked and read before anything is
// written, then the replace run with its progress line, summary and report.
class CliRun : public QObject
{
    Q_OBJECT

public:
    enum ExitStatus
    {
        AllDone = 0,
        SomeFailed = 1,
        BadInput = 2,
        Stopped = 130, // by Ctrl+C or a request to end, as a shell reports a program Ctrl+C ended
    };

    explicit CliRun(const CliOptions& options, QObject* parent = nullptr);

    // False after a message on standard error when the input is bad; nothing has been touched then.
    bool prepare();
    // Runs the files; ended() follows.
    void start();

signals:
    void ended(int exitStatus);

private:
    bool resolveEncodings();
    bool collectFiles(QStringList* paths);
    void noteOtherNames(const QVector<PathList::Duplicate>& duplicates);
    bool readRules(RuleList* rules);
    bool prepareGrid();
    void showProgress(int done, int total);
    void stop();
    void finish();
    void printOutcome() const;
    bool writeReport(const RunReport& report);
    bool finishBackup();

    const CliOptions m_options;
    RewriteOptions m_rewriteOptions;
    QVector<ReplaceJob> m_jobs;
    QStringList m_ruleLabels;
    ReplaceRun m_run;
    std::unique_ptr<RunReport> m_report;
    std::unique_ptr<RunBackup> m_backup;
    QVector<FileReport> m_fileReports;
    QVector<FileReport> m_skipped; // what the folder scans did not take, and why
    QElapsedTimer m_clock;
    QElapsedTimer m_progressClock;
    bool m_showProgress = false;
    StopSignals m_stopSignals;
    bool m_stopping = false;
    bool m_finished = false;
    QStringList m_problems;    // said after the summary, on standard error
    QStringList m_headerNotes; // in a dry run: the first rule of each CSV rule file, which has no header row
};
