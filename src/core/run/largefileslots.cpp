/*
 * Counts free slots under one mutex: acquire() sleeps until release() hands one back or stop()
 * turns the waiting workers away.
 */
#include "largefileslots.h"

#include <QMutexLocker>

LargeFileSlots::LargeFileSlots(int count) : m_count(count), m_free(count) {}

bool LargeFileSlots::acquire()
{
    QMutexLocker locker(&m_mutex);
    while (m_free == 0 && !m_stopped)
        m_freed.wait(&m_mutex);
    if (m_stopped)
        return false;
    --m_free;
    return true;
}

void LargeFileSlots::release()
{
    QMutexLocker locker(&m_mutex);
    ++m_free;
    m_freed.wakeOne();
}

void LargeFileSlots::stop()
{
    QMutexLocker locker(&m_mutex);
    m_stopped = true;
    m_freed.wakeAll();
}

void LargeFileSlots::start()
{
    QMutexLocker locker(&m_mutex);
    m_stopped = false;
    // A release() from an earlier run arriving after this would lift m_free above m_count.
    m_free = m_count;
}
