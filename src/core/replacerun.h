#pragma once

#include "largefileslots.h"
#include "replacejob.h"

#include <QObject>
#include <QQueue>
#include <QVector>

class QTextCodec;
class Rep;

// Runs the workers of one replace run: every file gets its own Rep, up to 16 of them at a time (more where
// the machine has more cores), each report starting the next waiting one. Of files larger than 1 MB only
// maxRunningWorkers() are read at once; the others' workers wait for them, so memory stays bounded. Every job
// reports exactly once (workerReported), whether its worker succeeded, failed, or could not be started, so a
// run always completes.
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

    // The encoding in force now is the one every worker of this run reads and writes with.
    void start(const QVector<ReplaceJob>& jobs);
    // Drops the waiting jobs and waits for the running workers, so no file is left half-written.
    void stop();

    const QVector<Failure>& failures() const { return m_failures; }
    static int maxRunningWorkers();

signals:
    void workerReported();

private:
    static constexpr qint64 smallFileBytes = 1024 * 1024;
    static constexpr int smallFileWorkers = 16; // unless the cores allow more

    bool mayStartNext() const;
    void startWaitingWorkers();
    bool startWorker(const ReplaceJob& job);
    void workerEnded(Rep* worker);
    void deleteEndedWorkers();
    void waitForEndedWorkers();

    QQueue<ReplaceJob> m_waiting;
    QVector<Rep*> m_running;
    QVector<Rep*> m_ending; // reported, their threads perhaps still winding down
    QVector<Failure> m_failures;
    QTextCodec* m_codec = nullptr;
    LargeFileSlots m_largeFileSlots{maxRunningWorkers()};
};
