/*
 * Reads the calling thread's CPU clock as seconds; a failed read yields 0.
 */
#include "threadcpu.h"

#include <time.h>

namespace ThreadCpu {

double seconds()
{
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace ThreadCpu
