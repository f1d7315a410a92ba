#pragma once

#include <QMutex>
#include <QQueue>
#include <QThread>
#include <QWaitCondition>

#include <memory>

// Lets go of the old files the writer replaced, on a thread of its own. A file system frees an old file's
// space when the last handle to it closes, and may wait for the disk meanwhile: ext4 mounted with discard
// waits for every freed extent to be discarded. Within the rename that wait would hold the folder locked for
// every other rename in it, and on the writer's thread it would hold up the next file; here it overlaps the
// work on the next files.
//
// Never more than maxWaiting handles wait: beyond that a handle is closed where it is given, so a disk that
// frees slower than files are written slows the writers down instead of piling up handles. What waits when
// the process ends is closed before it ends.
class OldFileCloser
{
public:
    static constexpr int maxWaiting = 64;

    // The process's one closer, its thread ("old-file-closer") started with it and ended with the process.
    static OldFileCloser& instance();
    ~OldFileCloser();
    OldFileCloser(const OldFileCloser&) = delete;
    OldFileCloser& operator=(const OldFileCloser&) = delete;

    // Closes handle (FileSystemCalls::closeHandle) soon, or now where too many wait.
    void close(int handle);
    // Returns once every handle given so far is closed.
    void waitUntilClosed();

private:
    OldFileCloser();
    void closeWaiting();

    QMutex m_mutex;
    QWaitCondition m_given;
    QWaitCondition m_allClosed;
    QQueue<int> m_waiting;
    int m_closing = 0; // taken from m_waiting, not closed yet
    bool m_ending = false;
    std::unique_ptr<QThread> m_thread;
};
