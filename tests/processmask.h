#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

// The process's file mode mask (umask) set to mask for as long as the object lives.
class ProcessMask
{
public:
    explicit ProcessMask(mode_t mask) : m_old(umask(mask)) {}
    ~ProcessMask() { umask(m_old); }
    ProcessMask(const ProcessMask&) = delete;
    ProcessMask& operator=(const ProcessMask&) = delete;

private:
    const mode_t m_old;
};
#endif
