#include "replacerun.h"

#include "rep.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextCodec>
#include <QThread>

#include <algorithm>

ReplaceRun::ReplaceRun(QObject* parent) : QObject(parent) {}

ReplaceRun::~ReplaceRun()
{
    stop();
}

int ReplaceRun::maxRunningWorkers()
{
    return std::max(2, QThread::idealThreadCount());
}

void ReplaceRun::start(const QVector<ReplaceJob>& jobs)
{
    m_failures.clear();
    m_codec = QTextCodec::codecForLocale();
    for (const ReplaceJob& job : jobs)
        m_waiting.enqueue(job);
    startWaitingWorkers();
}

void ReplaceRun::stop()
{
    m_waiting.clear();
    const QVector<QPointer<Rep>> running = m_running;
    m_running.clear();
    for (const QPointer<Rep>& worker : running) {
        if (!worker)
            continue;
        worker->disconnect(this);
        worker->wait();
        delete worker.data();
    }
    // Reports already queued belong to a run that no longer counts.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

bool ReplaceRun::mayStartNext() const
{
    if (m_waiting.isEmpty())
        return false;
    const int running = m_running.size();
    if (running < maxRunningWorkers())
        return true;
    // A small file takes less time than starting its thread and handling its report on this thread; as many
    // small files again keep the cores busy meanwhile. Large files stay within the limit, for their memory.
    return running < 2 * maxRunningWorkers() && QFileInfo(m_waiting.head().filePath).size() <= smallFileBytes;
}

void ReplaceRun::startWaitingWorkers()
{
    m_running.removeAll(nullptr);
    while (mayStartNext()) {
        const ReplaceJob job = m_waiting.dequeue();
        if (!startWorker(job)) {
            m_failures.append({job.filePath, tr("无法启动替换线程")});
            emit workerReported();
        }
    }
}

bool ReplaceRun::startWorker(const ReplaceJob& job)
{
    auto* worker = new Rep(job.filePath, job.rules);
    worker->setCodec(m_codec);
    // Reports are queued to this thread, so the counting needs no lock.
    connect(worker, &Rep::done, this, [this, worker] { workerEnded(worker); });
    connect(worker, &Rep::failed, this, [this, worker](const QString& filePath, const QString& reason) {
        m_failures.append({filePath, reason});
        workerEnded(worker);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::InheritPriority);
    if (!worker->isRunning() && !worker->isFinished()) {
        delete worker;
        return false;
    }
    m_running.append(worker);
    return true;
}

void ReplaceRun::workerEnded(Rep* worker)
{
    m_running.removeOne(worker);
    startWaitingWorkers();
    emit workerReported();
}
