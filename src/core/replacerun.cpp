#include "replacerun.h"

#include "rep.h"

#include <QCoreApplication>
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
    // Asked once: on Linux every answer reads a file of the system's.
    static const int workers = std::max(2, QThread::idealThreadCount());
    return workers;
}

void ReplaceRun::start(const QVector<ReplaceJob>& jobs)
{
    m_failures.clear();
    m_codec = QTextCodec::codecForLocale();
    m_largeFileSlots.start();
    for (const ReplaceJob& job : jobs)
        m_waiting.enqueue(job);
    startWaitingWorkers();
}

void ReplaceRun::stop()
{
    m_waiting.clear();
    m_largeFileSlots.stop(); // a worker still waiting to read its file leaves it alone
    const QVector<Rep*> workers = m_running + m_ending;
    m_running.clear();
    m_ending.clear();
    for (Rep* worker : workers) {
        worker->disconnect(this);
        worker->wait();
        delete worker;
    }
    // Reports already queued belong to a run that no longer counts.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

// A small file takes less time than starting and ending its thread, and its worker spends much of its life
// waiting for the system; more of them at once keep the cores busy meanwhile (measured: 64 KB files went 20%
// faster with 16 than with 4 on two cores). Large files stay within maxRunningWorkers(), for their memory:
// their workers find out their size and wait for a slot themselves, so no file is looked at here, on the
// thread that also serves the window.
bool ReplaceRun::mayStartNext() const
{
    return !m_waiting.isEmpty() && m_running.size() < std::max(maxRunningWorkers(), smallFileWorkers);
}

void ReplaceRun::deleteEndedWorkers()
{
    // Not isFinished(), which is true already while the thread is still winding down.
    const auto ended =
        std::stable_partition(m_ending.begin(), m_ending.end(), [](Rep* worker) { return !worker->wait(0); });
    qDeleteAll(ended, m_ending.end());
    m_ending.erase(ended, m_ending.end());
}

void ReplaceRun::waitForEndedWorkers()
{
    for (Rep* worker : qAsConst(m_ending)) {
        worker->wait();
        delete worker;
    }
    m_ending.clear();
}

void ReplaceRun::startWaitingWorkers()
{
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
    worker->setLargeFileSlots(&m_largeFileSlots, smallFileBytes);
    // Reports are queued to this thread, so the counting needs no lock.
    connect(worker, &Rep::done, this, [this, worker] { workerEnded(worker); });
    connect(worker, &Rep::failed, this, [this, worker](const QString& filePath, const QString& reason) {
        m_failures.append({filePath, reason});
        workerEnded(worker);
    });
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
    deleteEndedWorkers();
    // The report is the last thing a worker's thread does, but the thread may not have wound down yet; it is
    // deleted at a later report rather than waited for here, or through the event loop (one event more
    // per file).
    m_ending.append(worker);
    startWaitingWorkers();
    if (m_running.isEmpty())
        waitForEndedWorkers(); // the run is over; nothing is left behind for the next one
    emit workerReported();
}
