#include "runqueue.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

RunQueue::RunQueue(std::function<void()> reportsWaiting) : m_reportsWaiting(std::move(reportsWaiting)) {}

void RunQueue::start(const QVector<ReplaceJob>& jobs, const Places& places)
{
    QMutexLocker locker(&m_mutex);
    m_places = places;
    m_lastFileSmall = false;
    for (const ReplaceJob& job : jobs)
        m_waiting.enqueue(job);
}

// A small file takes less time than the system calls around it, and its worker spends much of its life
// waiting for the system; more of them at once keep the cores busy meanwhile (measured: 64 KB files went 20%
// faster with 16 than with 4 on two cores). Whether the files are small is told by the size of the last file
// reported, so no file is looked at beforehand: a run of large files stays within forLarge threads, each of
// which keeps memory of its own once it has held a large file.
int RunQueue::placesNow() const
{
    if (m_places.fixed > 0)
        return m_places.fixed;
    return m_lastFileSmall ? std::max(m_places.forLarge, m_places.forSmall) : m_places.forLarge;
}

int RunQueue::workersWanted() const
{
    QMutexLocker locker(&m_mutex);
    return std::min(placesNow(), m_running + m_waiting.size());
}

bool RunQueue::takeLocked(int worker, ReplaceJob* job)
{
    const int places = placesNow();
    if (m_waiting.isEmpty() || m_running >= places || worker >= places)
        return false;
    *job = m_waiting.dequeue();
    ++m_running;
    if (m_waiting.isEmpty())
        m_placeFreed.wakeAll(); // nothing left for the workers waiting for a place
    return true;
}

bool RunQueue::startNext(int worker, ReplaceJob* job)
{
    QMutexLocker locker(&m_mutex);
    return takeLocked(worker, job);
}

void RunQueue::giveUp()
{
    QMutexLocker locker(&m_mutex);
    --m_running;
}

QQueue<ReplaceJob> RunQueue::takeWaiting()
{
    QMutexLocker locker(&m_mutex);
    m_placeFreed.wakeAll();
    return std::exchange(m_waiting, {});
}

QVector<FileReport> RunQueue::takeReports()
{
    QMutexLocker locker(&m_mutex);
    if (m_reports.isEmpty())
        m_reportsTold = false;
    return std::exchange(m_reports, {});
}

void RunQueue::dropReports()
{
    QMutexLocker locker(&m_mutex);
    m_reports.clear();
    m_reportsTold = false;
}

bool RunQueue::finishAndTakeNext(FileReport report, int worker, ReplaceJob* next)
{
    QMutexLocker locker(&m_mutex);
    --m_running;
    if (report.bytesBefore >= 0)
        m_lastFileSmall = report.bytesBefore <= m_places.smallFileBytes;
    m_reports.append(std::move(report));
    if (!m_reportsTold) {
        m_reportsTold = true;
        locker.unlock();
        m_reportsWaiting();
        locker.relock();
    }
    // A place freed, or more of them since the file was small: one waiting worker may go on.
    m_placeFreed.wakeAll();
    while (!takeLocked(worker, next)) {
        if (m_waiting.isEmpty())
            return false;
        m_placeFreed.wait(&m_mutex);
    }
    return true;
}
