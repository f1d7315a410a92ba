#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstring>

// Checks bytes against a state machine packed into one 64-bit row per byte value, without a branch per byte
// (text that mixes ASCII and Chinese every few bytes makes the processor mispredict branches all the time):
// each state is the bit offset of a 6-bit field, and the state after a byte is (rows[byte] >> state) & 63.
namespace ByteStateMachine {

inline bool isAsciiWord(const uchar* p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return (word & Q_UINT64_C(0x8080808080808080)) == 0;
}

// The state after all bytes from p to end, beginning in state from (text that comes in pieces goes on where
// the last piece left it), or error as soon as the machine reaches it. ASCII bytes must lead from start to
// start: runs of them are skipped sixteen bytes at a time. rows holds 256 entries.
inline quint64 finalState(const quint64* rows, quint64 start, quint64 error, const uchar* p, const uchar* end,
                          quint64 from)
{
    quint64 state = from;
    while (end - p >= 16) {
        if (state == start && isAsciiWord(p) && isAsciiWord(p + 8)) {
            p += 16;
            continue;
        }
        for (int i = 0; i < 16; ++i)
            state = (rows[p[i]] >> state) & 63;
        p += 16;
        if (state == error)
            return error;
    }
    for (; p < end; ++p)
        state = (rows[*p] >> state) & 63;
    return state;
}

inline quint64 finalState(const quint64* rows, quint64 start, quint64 error, const uchar* p, const uchar* end)
{
    return finalState(rows, start, error, p, end, start);
}

// The same for p to end where a character starts at middle: the bytes before it and from it go through the
// machine side by side, as each step waits for the one before, a few cycles per byte however fast the
// processor is otherwise. The first part must end in start for the whole to be valid.
inline quint64 finalStateInTwo(const quint64* rows, quint64 start, quint64 error, const uchar* p,
                               const uchar* middle, const uchar* end, quint64 from)
{
    quint64 first = from;
    quint64 second = start;
    const qptrdiff together = std::min(middle - p, end - middle) / 16 * 16;
    for (qptrdiff i = 0; i < together; i += 16) {
        const uchar* const a = p + i;
        const uchar* const b = middle + i;
        if (first == start && second == start && isAsciiWord(a) && isAsciiWord(a + 8) && isAsciiWord(b) &&
            isAsciiWord(b + 8))
            continue;
        for (int k = 0; k < 16; ++k) {
            first = (rows[a[k]] >> first) & 63;
            second = (rows[b[k]] >> second) & 63;
        }
        if (first == error || second == error)
            return error;
    }
    if (finalState(rows, start, error, p + together, middle, first) != start)
        return error;
    return finalState(rows, start, error, middle + together, end, second);
}

} // namespace ByteStateMachine
