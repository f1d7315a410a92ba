#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

class KeptRun;

// Does the steps of a kept run that write to the disk on a thread of its own, one after another in the order
// they are handed over, so that the window's thread never waits for the disk: every record a step saves is
// flushed to the disk, and a flush waits for whatever else the system still has to write, after a run over
// large files gigabytes. The caller leaves the run alone from the hand-over until the step's signal.
class KeptRunWorker : public QObject
{
    Q_OBJECT

public:
    explicit KeptRunWorker(QObject* parent = nullptr);
    // Waits for the steps handed over: a run's records are saved whole before the window goes.
    ~KeptRunWorker() override;

    // KeptRun::start (the run folder in backupFolder, then the old runs taken out); started() follows.
    void start(KeptRun* run, const QString& backupFolder, int mode, const QStringList& ruleLabels);
    // KeptRun::finish (the manifest and the notes); saved() follows.
    void finish(KeptRun* run);
    void waitForDone();

signals:
    // Both are emitted on the worker's thread right after the step; the window gets them queued.
    void started(bool made, const QString& error);
    void saved(bool whole, const QString& error);

private:
    QThreadPool m_thread; // of one thread, which takes the steps in turn
};
