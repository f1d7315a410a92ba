#pragma once

#include <QtGlobal>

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

} // namespace ByteStateMachine
