/*
 * Hands file handles from any thread to one worker through a queue. close() enqueues and wakes
 * closeWaiting(), while waitUntilClosed() sleeps until nothing is queued or in hand. m_mutex
 * guards the queue, m_closing and m_ending.
 */
#include "oldfilecloser.h"

#include "filesystemcalls.h"

OldFileCloser& OldFileCloser::instance()
{
    static OldFileCloser closer;
    return closer;
}

OldFileCloser::OldFileCloser() : m_thread(QThread::create([this] { closeWaiting(); }))
{
    m_thread->setObjectName(QStringLiteral("old-file-closer"));
    m_thread->start();
}

OldFileCloser::~OldFileCloser()
{
    {
        const QMutexLocker locker(&m_mutex);
        m_ending = true;
        m_given.wakeAll();
    }
    m_thread->wait();
}

void OldFileCloser::close(int handle)
{
    QMutexLocker locker(&m_mutex);
    // With 64 waiting, the 65th is closed here, after unlocking so that a slow close blocks no one
    // else. Once m_ending is set the thread may have returned, leaving nobody to empty the queue.
    if (m_waiting.size() >= maxWaiting || m_ending) {
        locker.unlock();
        FileSystemCalls::closeHandle(handle);
        return;
    }
    m_waiting.enqueue(handle);
    m_given.wakeOne();
}

void OldFileCloser::waitUntilClosed()
{
    const QMutexLocker locker(&m_mutex);
    while (!m_waiting.isEmpty() || m_closing > 0)
        m_allClosed.wait(&m_mutex);
}

// Until the process ends, then what still waits.
void OldFileCloser::closeWaiting()
{
    QMutexLocker locker(&m_mutex);
    for (;;) {
        while (m_waiting.isEmpty() && !m_ending)
            m_given.wait(&m_mutex);
        if (m_waiting.isEmpty())
            return;
        const int handle = m_waiting.dequeue();
        // Counted before unlocking, or waitUntilClosed() could see an empty queue while this
        // handle is still open.
        ++m_closing;
        locker.unlock();
        FileSystemCalls::closeHandle(handle);
        locker.relock();
        --m_closing;
        if (m_waiting.isEmpty())
            m_allClosed.wakeAll();
    }
}
