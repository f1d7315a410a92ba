#include "replacerun.h"

#include "rep.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

// The report of a file whose worker never ran.
FileReport notDone(const QString& filePath, ReplaceFailure::Kind why)
{
    FileReport report;
    report.filePath = filePath;
    report.failure.kind = why;
    return report;
}

} // namespace

ReplaceRun::ReplaceRun(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<FileReport>(); // crosses from the workers' threads
}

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
    start(jobs, QTextCodec::codecForLocale());
}

void ReplaceRun::start(const QVector<ReplaceJob>& jobs, QTextCodec* codec)
{
    RewriteOptions options;
    options.codec = codec;
    start(jobs, options);
}

void ReplaceRun::start(const QVector<ReplaceJob>& jobs, const RewriteOptions& options)
{
    m_failures.clear();
    m_options = options;
    m_total = jobs.size();
    m_done = 0;
    m_lastFileSmall = false;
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

void ReplaceRun::windDown()
{
    m_largeFileSlots.stop();
    const QQueue<ReplaceJob> waiting = std::exchange(m_waiting, {});
    for (const ReplaceJob& job : waiting)
        countReport(notDone(job.filePath, ReplaceFailure::Kind::Stopped));
}

// A small file takes less time than starting and ending its thread, and its worker spends much of its life
// waiting for the system; more of them at once keep the cores busy meanwhile (measured: 64 KB files went 20%
// faster with 16 than with 4 on two cores). Whether the files are small is told by the size of the last file
// a worker reported, so no file is looked at here, on the thread that also serves the window: a run of large
// files stays within maxRunningWorkers() threads, each of which keeps memory of its own once it has held a
// large file. A large file after small ones waits in its worker for one of as many slots, so no more large
// files than that are in memory at once either way.
bool ReplaceRun::mayStartNext() const
{
    if (m_waiting.isEmpty())
        return false;
    const int running = m_running.size();
    if (m_workerLimit > 0)
        return running < m_workerLimit;
    if (running < maxRunningWorkers())
        return true;
    return m_lastFileSmall && running < std::max(maxRunningWorkers(), smallFileWorkers);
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
        if (!startWorker(job))
            countReport(notDone(job.filePath, ReplaceFailure::Kind::NotStarted));
    }
}

bool ReplaceRun::startWorker(const ReplaceJob& job)
{
    auto* worker = new Rep(job.filePath, job.rules);
    worker->setOptions(m_options);
    worker->setOldContentKeeper(m_keeper);
    worker->setLargeFileSlots(&m_largeFileSlots, smallFileBytes);
    // Reports are queued to this thread, so the counting needs no lock.
    connect(worker, &Rep::reported, this, [this, worker](const FileReport& report) {
        if (report.bytesBefore >= 0)
            m_lastFileSmall = report.bytesBefore <= smallFileBytes;
        workerEnded(worker);
        countReport(report);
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
}

void ReplaceRun::countReport(const FileReport& report)
{
    if (report.status == FileReport::Status::Failed)
        m_failures.append({report.filePath, report.failure.text()});
    ++m_done;
    emit fileReported(report);
    emit progress(m_done, m_total);
    if (m_done == m_total)
        emit finished(m_failures);
    // Last, so whoever follows the reports sees what the receivers of the others made of them.
    emit workerReported();
}
