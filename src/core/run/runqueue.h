#pragma once

#include "filereport.h"
#include "replacejob.h"

#include <QMutex>
#include <QQueue>
#include <QVector>
#include <QWaitCondition>

#include <functional>

// The jobs of one replace run that its workers take one after the other, and the reports they leave for the
// run's thread. Shared between that thread and the workers; everything is guarded by m_mutex.
// How many workers may rewrite a file at once follows the size of the last file reported: many small files
// keep more of them busy than the cores, while of large ones only a few are held at once. Which workers go on
// is fixed too: those numbered below the places there are now, so that the files of a run of large ones are
// held by the same few threads, each of which keeps memory of its own once it has held a large file.
class RunQueue
{
public:
    struct Places
    {
        int fixed = 0; // set by the user: this many whatever the files, or 0
        int forLarge = 2;
        int forSmall = 4;
        qint64 smallFileBytes = 1024 * 1024;
    };

    // Called on a worker's thread with the first report left after the run's thread found none: that thread
    // is to take the reports (all there are by then) with takeReports(), and again a moment later, until it
    // finds none. So it is woken once for many small files rather than once for each.
    explicit RunQueue(std::function<void()> reportsWaiting);

    void start(const QVector<ReplaceJob>& jobs, const Places& places);
    // For a new worker, numbered worker: the next job, if one may start now.
    bool startNext(int worker, ReplaceJob* job);
    // A job from startNext() that no worker took after all.
    void giveUp();
    // The jobs not started yet, which will then never be.
    QQueue<ReplaceJob> takeWaiting();
    // Where there are none, the next report calls reportsWaiting.
    QVector<FileReport> takeReports();
    // Those of a run that was stopped.
    void dropReports();
    // As many as may run at once now, and no more than there are jobs left to run.
    int workersWanted() const;

    // On the thread of the worker numbered worker: leaves the report of its job and waits for the next one to
    // start; false where none is left to start.
    bool finishAndTakeNext(FileReport report, int worker, ReplaceJob* next);

private:
    int placesNow() const;
    bool takeLocked(int worker, ReplaceJob* job);

    const std::function<void()> m_reportsWaiting;
    mutable QMutex m_mutex;
    QWaitCondition m_placeFreed; // or the last job taken: the waiting workers end
    QQueue<ReplaceJob> m_waiting;
    QVector<FileReport> m_reports;
    Places m_places;
    int m_running = 0;
    bool m_reportsTold = false;   // told since the run's thread last found no report
    bool m_lastFileSmall = false; // as far as the reports so far tell
};
