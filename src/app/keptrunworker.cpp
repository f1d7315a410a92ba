/*
 * Queues a kept run's start and finish on a one-thread pool and reports each outcome by signal.
 */
#include "keptrunworker.h"

#include "keptrun.h"

KeptRunWorker::KeptRunWorker(QObject* parent) : QObject(parent)
{
    m_thread.setMaxThreadCount(1);
}

KeptRunWorker::~KeptRunWorker()
{
    // Queued steps use this object to emit their signals, so they must end before it goes.
    waitForDone();
}

void KeptRunWorker::start(KeptRun* run, const QString& backupFolder, int mode, const QStringList& ruleLabels)
{
    // The texts are copied into the step, but run is only pointed to and must outlive it.
    m_thread.start([this, run, backupFolder, mode, ruleLabels] {
        QString error;
        const bool made = run->start(backupFolder, mode, ruleLabels, &error);
        emit started(made, error);
    });
}

void KeptRunWorker::finish(KeptRun* run)
{
    m_thread.start([this, run] {
        QString error;
        const bool whole = run->finish(&error);
        emit saved(whole, error);
    });
}

void KeptRunWorker::waitForDone()
{
    m_thread.waitForDone();
}
