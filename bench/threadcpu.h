#pragma once

// CPU time spent by the calling thread alone, in seconds. In a case with a window, the time its GUI thread
// spends starting workers and handling their reports, against the case's elapsed time.
namespace ThreadCpu {

double seconds();

} // namespace ThreadCpu
