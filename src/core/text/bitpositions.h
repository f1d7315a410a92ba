#pragma once

#include <QtGlobal>

// Stores make(position) for each bit set in bits, lowest first, at out[count] on; returns the new count. The
// vector searches call this for every window of 32 or 64 positions, and most windows hold none or one: the
// first is stored without a branch, and where there is none, it is a value that the next store overwrites.
template <typename Value, typename Make>
inline int appendEachBit(quint64 bits, Value* out, int count, Make make)
{
    out[count] = make(qCountTrailingZeroBits(bits | Q_UINT64_C(1) << 63));
    count += bits != 0;
    for (quint64 rest = bits & (bits - 1); Q_UNLIKELY(rest != 0); rest &= rest - 1)
        out[count++] = make(qCountTrailingZeroBits(rest));
    return count;
}
