#pragma once

#include "filereport.h"
#include "largefileslots.h"
#include "replacejob.h"
#include "rewriteoptions.h"
#include "runqueue.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

class OldContentKeeper;
class QTextCodec;
class RunWorker;

// Runs the workers of one replace run: threads that take the files one after the other from one queue,
// maxRunningWorkers() of them at a time, twice as many while the files reported are small. Of files larger
// than 1 MB only maxRunningWorkers() are read at once; the others' workers wait for them, so memory stays
// bounded. Every job reports exactly once (workerReported, progress and fileReported), whether its worker
// succeeded, failed, or could not be started, so a run always completes; finished() follows the last report.
// The workers' threads end with the run: none is left behind after finished() or stop().
class ReplaceRun : public QObject
{
    Q_OBJECT

public:
    struct Failure
    {
        QString filePath;
        QString reason;
    };

    explicit ReplaceRun(QObject* parent = nullptr);
    ~ReplaceRun() override;

    // Every file of the run is read and written in codec, in the window's form.
    void start(const QVector<ReplaceJob>& jobs, QTextCodec* codec);
    // The same in the locale codec in force now, the one the window's encoding selector sets.
    void start(const QVector<ReplaceJob>& jobs);
    void start(const QVector<ReplaceJob>& jobs, const RewriteOptions& options);
    // Keeps the old content of every file before it is replaced (a backup of the run); null: nothing is kept.
    // Set before start().
    void setOldContentKeeper(OldContentKeeper* keeper) { m_keeper = keeper; }
    // At most this many files at once; 0 (the default) lets the run choose.
    void setWorkerLimit(int workers) { m_workerLimit = workers; }
    // Files of at least this many bytes that are read piece by piece tell how far their reading is
    // (fileProgress); by default those of 50 MB and more.
    void setFileProgressFrom(qint64 bytes) { m_fileProgressFrom = bytes; }
    // Drops the waiting jobs and waits for the running workers, so no file is left half-written.
    void stop();
    // Starts no further file, without waiting: every job not yet started, and every worker still waiting to
    // read a large file, reports Stopped (the file untouched); the running workers finish their files and
    // report as usual, and finished() follows the last report as ever.
    void windDown();

    const QVector<Failure>& failures() const { return m_failures; }
    static int maxRunningWorkers();

signals:
    void workerReported();
    void progress(int done, int total);
    void fileReported(const FileReport& report);
    // Emitted on the worker's thread: receivers on another thread get it queued. It may still arrive after
    // the file's report.
    void fileProgress(const QString& filePath, qint64 done, qint64 total);
    void finished(const QVector<ReplaceRun::Failure>& failures);

private:
    static constexpr qint64 smallFileBytes = 1024 * 1024;
    static constexpr qint64 defaultFileProgressFrom = qint64(50) * 1024 * 1024;
    static constexpr int reportsInterval = 10; // ms
    static constexpr int countingSliceMs = 8;

    void startWorkers();
    void takeReports();
    void countReport(const FileReport& report);
    void endWorkers();

    RunQueue m_queue;
    QTimer m_nextReports; // takes the reports that came meanwhile
    // Reports taken from the queue and not counted yet: a batch is counted in slices of a few milliseconds,
    // so that receivers that do much per report (the preview's table) never hold the thread long.
    QVector<FileReport> m_taken;
    int m_takenCounted = 0;
    std::vector<std::unique_ptr<RunWorker>> m_workers;
    QVector<Failure> m_failures;
    QHash<QString, int> m_listPlaces; // of each file, so that the failures come in the list's order
    RewriteOptions m_options;
    OldContentKeeper* m_keeper = nullptr;
    int m_workerLimit = 0;
    qint64 m_fileProgressFrom = defaultFileProgressFrom;
    int m_total = 0;
    int m_done = 0;
    // Counts the starts and stops, so that reports taken together stop being counted once their run is over.
    int m_runNumber = 0;
    LargeFileSlots m_largeFileSlots{maxRunningWorkers()};
};
