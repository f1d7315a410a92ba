#include "replacerun.h"

#include "freedmemory.h"
#include "runworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

// The workers leave their reports in the queue. The first after a pause has all there are by then taken on
// this thread in one queued call, and those that come meanwhile are taken 10 ms later (and so on, while
// reports keep coming): for small files that thread is woken a hundred times a second rather than for every
// file, each waking costing it and the worker system calls, and the shown counts are no less current.
ReplaceRun::ReplaceRun(QObject* parent)
    : QObject(parent),
      m_queue([this] { QMetaObject::invokeMethod(this, &ReplaceRun::takeReports, Qt::QueuedConnection); })
{
    qRegisterMetaType<FileReport>();
    m_nextReports.setSingleShot(true);
    connect(&m_nextReports, &QTimer::timeout, this, &ReplaceRun::takeReports);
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
    FreedMemory::keepForNextFiles();
    ++m_runNumber;
    m_taken.clear(); // of a run a receiver replaced by this one
    m_takenCounted = 0;
    m_failures.clear();
    m_listPlaces.clear();
    m_listPlaces.reserve(jobs.size());
    for (int place = jobs.size() - 1; place >= 0; --place)
        m_listPlaces.insert(jobs[place].filePath, place); // a path listed twice takes its first place
    m_options = options;
    m_total = jobs.size();
    m_done = 0;
    m_largeFileSlots.start();
    RunQueue::Places places;
    places.fixed = m_workerLimit;
    places.forLarge = maxRunningWorkers();
    // Twice the cores, so that a worker waiting for the system leaves another the core. More kept neither run
    // busy: sixteen workers on two cores crowded out the thread that shows the reports (the preview's window
    // held up to 134 ms with 16, 41 ms with 4, for 5% more time). With the workers taking file after file, no
    // longer starting a thread each, sixteen were slower too: 2,000 files of 64 KB took 0.74 to 0.84 s with
    // them, 0.67 to 0.71 s with four; 20,000 files of 2 KB, 5.5 to 6.6 s against 5.4 to 6.3 s.
    places.forSmall = 2 * maxRunningWorkers();
    places.smallFileBytes = smallFileBytes;
    m_queue.start(jobs, places);
    startWorkers();
}

void ReplaceRun::stop()
{
    ++m_runNumber;
    m_queue.takeWaiting();
    m_largeFileSlots.stop(); // a worker still waiting to read its file leaves it alone
    endWorkers();
    // Reports not yet taken belong to a run that no longer counts.
    m_nextReports.stop();
    m_queue.dropReports();
    m_taken.clear();
    m_takenCounted = 0;
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void ReplaceRun::windDown()
{
    m_largeFileSlots.stop();
    const int run = m_runNumber;
    const QQueue<ReplaceJob> waiting = m_queue.takeWaiting();
    for (const ReplaceJob& job : waiting) {
        countReport(notDone(job.filePath, ReplaceFailure::Kind::Stopped));
        if (m_runNumber != run)
            return;
    }
}

// Up to as many threads as may run at once; each takes its first job here, so a job counts as started (and
// is not dropped by windDown()) from this moment, the others when a worker takes them. More are added when
// the reports tell of small files. A thread that cannot be started has its job reported NotStarted; where no
// thread runs at all, so have all the others.
void ReplaceRun::startWorkers()
{
    const int run = m_runNumber;
    QVector<FileReport> notStarted;
    ReplaceJob job;
    while (int(m_workers.size()) < m_queue.workersWanted() &&
           m_queue.startNext(int(m_workers.size()), &job)) {
        RunWorker::Setting setting;
        setting.queue = &m_queue;
        setting.number = int(m_workers.size());
        setting.options = m_options;
        setting.keeper = m_keeper;
        setting.largeFileSlots = &m_largeFileSlots;
        setting.largeFileBytes = smallFileBytes;
        setting.fileProgress = [this](const QString& path, qint64 done, qint64 total) {
            emit fileProgress(path, done, total);
        };
        setting.fileProgressFromBytes = m_fileProgressFrom;
        auto worker = std::make_unique<RunWorker>(setting, job);
        worker->start(QThread::InheritPriority);
        if (worker->isRunning() || worker->isFinished()) {
            m_workers.push_back(std::move(worker));
            continue;
        }
        m_queue.giveUp();
        notStarted.append(notDone(job.filePath, ReplaceFailure::Kind::NotStarted));
        if (!m_workers.empty())
            break; // the running ones take the rest
    }
    for (const FileReport& report : qAsConst(notStarted)) {
        countReport(report);
        if (m_runNumber != run)
            return;
    }
}

void ReplaceRun::takeReports()
{
    const int run = m_runNumber;
    if (m_takenCounted >= m_taken.size()) {
        m_taken = m_queue.takeReports();
        m_takenCounted = 0;
        if (m_taken.isEmpty())
            return; // the next report tells
    }
    // Started first: a receiver that starts the next run gets its reports taken by it.
    m_nextReports.start(reportsInterval);
    QElapsedTimer counting;
    counting.start();
    while (m_takenCounted < m_taken.size() && counting.elapsed() < countingSliceMs) {
        // A copy: a receiver that stops the run drops the batch.
        const FileReport report = m_taken.at(m_takenCounted++);
        countReport(report);
        // Stopped, or a new run started, by a receiver: the rest are of a run that no longer counts.
        if (m_runNumber != run)
            return;
    }
    if (m_takenCounted < m_taken.size())
        m_nextReports.start(0); // the rest of the batch, once the loop has had its turn
    if (m_done < m_total)
        startWorkers();
}

// Called once every job has reported, or by stop(): no worker has a file any more, so each is ending or
// about to.
void ReplaceRun::endWorkers()
{
    for (const auto& worker : m_workers)
        worker->wait();
    m_workers.clear();
}

void ReplaceRun::countReport(const FileReport& report)
{
    if (report.status == FileReport::Status::Failed)
        m_failures.append({report.filePath, report.failure.text()});
    ++m_done;
    emit fileReported(report);
    emit progress(m_done, m_total);
    if (m_done == m_total) {
        endWorkers(); // the run is over; nothing is left behind for the next one
        // Files end in any order, and a stop reports the waiting ones at once: the list's order is the
        // user's.
        std::stable_sort(m_failures.begin(), m_failures.end(), [this](const Failure& a, const Failure& b) {
            return m_listPlaces.value(a.filePath) < m_listPlaces.value(b.filePath);
        });
        emit finished(m_failures);
    }
    // Last, so whoever follows the reports sees what the receivers of the others made of them.
    emit workerReported();
}
