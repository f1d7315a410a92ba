#pragma once

#include <QMutex>
#include <QWaitCondition>

// The few places a run has for files large enough that only some of them may be in memory at once. Taken by
// the workers on their own threads; guarded by m_mutex.
class LargeFileSlots
{
public:
    explicit LargeFileSlots(int count);

    // Waits for a free slot. False when the run stopped meanwhile: the file is then not to be touched.
    bool acquire();
    void release();
    // Wakes every waiting worker with false, and every later one, until the next start().
    void stop();
    void start();

private:
    QMutex m_mutex;
    QWaitCondition m_freed;
    const int m_count;
    int m_free;
    bool m_stopped = false;
};
