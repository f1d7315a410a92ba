#pragma once

// Vector instructions beyond SSE2, chosen at run time: the build runs on every x86-64 processor, and those
// before 2006 lack SSSE3, those before 2013 AVX2.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DARVIO_RUN_TIME_VECTORS
#include <immintrin.h>

inline bool processorHasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

inline bool processorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif
