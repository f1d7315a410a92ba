#pragma once

#include "specialfiles.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <memory>

// Named pipes that the code under test must never wait on. Should it still be waiting after a while, from a
// thread of its own (the waiting one may be the test's), every pipe is given a byte, again and again until
// the watchdog ends, so that the test goes on to fail instead of hanging; fired() then says so.
class PipeWatchdog
{
public:
    explicit PipeWatchdog(const QStringList& pipes, int afterMs = 10000)
    {
        m_thread.reset(QThread::create([this, pipes, afterMs] {
            QMutexLocker locker(&m_mutex);
            const QDeadlineTimer deadline(afterMs);
            while (!m_ended && !deadline.hasExpired())
                m_end.wait(&m_mutex, deadline);
            if (m_ended)
                return;
            m_fired = true;
            while (!m_ended) {
                for (const QString& pipe : pipes)
                    SpecialFiles::release(pipe);
                m_end.wait(&m_mutex, 100);
            }
        }));
        m_thread->start();
    }

    ~PipeWatchdog()
    {
        {
            QMutexLocker locker(&m_mutex);
            m_ended = true;
            m_end.wakeAll();
        }
        m_thread->wait();
    }

    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    bool fired() const
    {
        QMutexLocker locker(&m_mutex);
        return m_fired;
    }

private:
    mutable QMutex m_mutex;
    QWaitCondition m_end;
    bool m_ended = false;
    bool m_fired = false;
    std::unique_ptr<QThread> m_thread;
};
