#pragma once

#include <QtGlobal>

// The process's memory as Linux reports it in /proc/self/status.
namespace Memory {

qint64 peakKiB();     // VmHWM: the highest resident size so far
qint64 residentKiB(); // VmRSS: the resident size now

} // namespace Memory
