#pragma once

// How the C library treats the memory a run's workers free.
namespace FreedMemory {

// Keeps memory that files of a few megabytes were held in for the next file, rather than giving it back to
// the system after each. Once per process; a no-op where the C library already keeps it.
void keepForNextFiles();

} // namespace FreedMemory
