#include "freedmemory.h"

#include <QtGlobal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace FreedMemory {

// glibc gives a thread's freed memory back to the system as soon as 128 KB lie free at the top of its heap,
// which every file of 64 KB does once its content, its rewrite and the rules' buffers are freed; the next
// file then faults every page in again, and each giving back costs all cores a flush of their address
// caches. The command line on 2,000 files of 64 KB without this: 3,400 to 4,600 page faults instead of about
// 1,350, and 1.17 to 1.39 s of processor time instead of 1.0 s. Setting the threshold turns off glibc's own
// adjustment of it, which would also have kept buffers of up to a few megabytes on the heap: both are set, so
// buffers of up to 4 MB reuse their predecessors' memory and at most 8 MB per thread stay unused between
// runs. Other C libraries (Windows') keep their own ways.
void keepForNextFiles()
{
#ifdef __GLIBC__
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(done)
#endif
}

} // namespace FreedMemory
