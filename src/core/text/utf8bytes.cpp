#include "utf8bytes.h"

#include "bytestatemachine.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Bytes are looked at eight at a time where a word holds nothing of interest: most words of a text hold
// no line end and, in Western text, nothing beyond ASCII.
const quint64 ones = Q_UINT64_C(0x0101010101010101);
const quint64 highBits = Q_UINT64_C(0x8080808080808080);

quint64 wordAt(const unsigned char* p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

bool wordHolds(quint64 word, unsigned char byte)
{
    const quint64 diff = word ^ (ones * byte);
    return ((diff - ones) & ~diff & highBits) != 0;
}

// Counting in byte-wide sums over blocks short enough not to overflow lets the compiler compare and add
// sixteen or more bytes per step.
int countOf(const unsigned char* p, qptrdiff size, unsigned char byte)
{
    int total = 0;
    while (size > 0) {
        const int block = int(std::min<qptrdiff>(size, 255));
        unsigned char inBlock = 0;
        for (int i = 0; i < block; ++i)
            inBlock += p[i] == byte;
        total += inBlock;
        p += block;
        size -= block;
    }
    return total;
}

#ifdef __SSE2__
// Copies sixteen bytes from in to out as they are and returns where the first of them that is byte (given
// sixteen times) stands, 16 where none is: the caller puts it right and goes on after it, the rest of the
// sixteen to be copied again. In and out have room for the sixteen.
int copy16UpTo(const unsigned char* in, unsigned char* out, __m128i byte)
{
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
    const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, byte)));
    return found ? __builtin_ctz(found) : 16;
}
#endif

// Copies the bytes but their carriage returns to out, which has room for all of them; returns the end of
// what was written. Sixteen bytes (or eight) are copied as they are where none is a carriage return.
unsigned char* copyWithoutCarriageReturns(const unsigned char* in, const unsigned char* end,
                                          unsigned char* out)
{
#ifdef __SSE2__
    // Out never runs ahead of in: sixteen bytes stored from it stay within the room for the bytes.
    const __m128i carriageReturns = _mm_set1_epi8('\r');
    while (end - in >= 16) {
        const int at = copy16UpTo(in, out, carriageReturns);
        out += at;
        in += at < 16 ? at + 1 : 16;
    }
#endif
    for (; end - in >= 8; in += 8) {
        if (!wordHolds(wordAt(in), '\r')) {
            std::memcpy(out, in, 8);
            out += 8;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            *out = in[i];
            out += in[i] != '\r';
        }
    }
    for (; in < end; ++in) {
        *out = *in;
        out += *in != '\r';
    }
    return out;
}

// Copies the bytes to out with a carriage return before every line feed; out has room for them all.
void copyWithCrLf(const unsigned char* in, const unsigned char* end, unsigned char* out)
{
    auto copyByte = [&out](unsigned char byte) {
        if (byte == '\n')
            *out++ = '\r';
        *out++ = byte;
    };
#ifdef __SSE2__
    // Out is ahead of in by the line feeds before in, for which the room has a carriage return each: sixteen
    // bytes stored from it stay within the room.
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    while (end - in >= 16) {
        const int at = copy16UpTo(in, out, lineFeeds);
        if (at == 16) {
            in += 16;
            out += 16;
            continue;
        }
        out[at] = '\r';
        out[at + 1] = '\n';
        in += at + 1;
        out += at + 2;
    }
#endif
    for (; end - in >= 8; in += 8) {
        if (!wordHolds(wordAt(in), '\n')) {
            std::memcpy(out, in, 8);
            out += 8;
            continue;
        }
        for (int i = 0; i < 8; ++i)
            copyByte(in[i]);
    }
    for (; in < end; ++in)
        copyByte(*in);
}

// Strict UTF-8 as a state machine whose transitions for one byte are packed into one 64-bit word: the next
// state is (row[byte] >> state) & 63, each state being the bit offset of its field. The step costs a shift
// and a mask and no branch, which matters for text that mixes ASCII and Chinese every few bytes: the branches
// of a check per sequence are mispredicted there all the time. The states after a lead byte keep the range
// its next byte must fall in, which excludes overlong forms, surrogates and values above U+10FFFF.
enum Utf8State : quint64
{
    Accept = 0,
    Error = 6,
    OneMore = 12, // one continuation byte to come
    TwoMore = 18, // two
    AfterE0 = 24, // A0..BF, then one more
    AfterED = 30, // 80..9F, then one more
    AfterF0 = 36, // 90..BF, then two more
    AfterF1 = 42, // 80..BF, then two more (F1..F3)
    AfterF4 = 48, // 80..8F, then two more
};

struct Utf8Rows
{
    quint64 rows[256] = {};
    static quint64 fromStart(int byte)
    {
        if (byte < 0x80)
            return Accept;
        if (byte >= 0xC2 && byte <= 0xDF)
            return OneMore;
        if (byte == 0xE0)
            return AfterE0;
        if (byte == 0xED)
            return AfterED;
        if (byte >= 0xE1 && byte <= 0xEF)
            return TwoMore;
        if (byte == 0xF0)
            return AfterF0;
        if (byte >= 0xF1 && byte <= 0xF3)
            return AfterF1;
        return byte == 0xF4 ? AfterF4 : Error;
    }
    Utf8Rows()
    {
        for (int byte = 0; byte < 256; ++byte) {
            auto in = [byte](int low, int high, Utf8State next) {
                return byte >= low && byte <= high ? next : Error;
            };
            const quint64 next[][2] = {
                {Accept, fromStart(byte)},          {Error, Error},
                {OneMore, in(0x80, 0xBF, Accept)},  {TwoMore, in(0x80, 0xBF, OneMore)},
                {AfterE0, in(0xA0, 0xBF, OneMore)}, {AfterED, in(0x80, 0x9F, OneMore)},
                {AfterF0, in(0x90, 0xBF, TwoMore)}, {AfterF1, in(0x80, 0xBF, TwoMore)},
                {AfterF4, in(0x80, 0x8F, TwoMore)},
            };
            for (const auto& transition : next)
                rows[byte] |= transition[1] << transition[0];
        }
    }
};

const Utf8Rows utf8Rows;

// Text long enough for it to pay goes through the state machine in two halves side by side, the second from
// the first character that starts in its middle.
quint64 finalStateInTwo(const uchar* p, const uchar* end, quint64 from)
{
    const qptrdiff size = end - p;
    if (size < 256)
        return ByteStateMachine::finalState(utf8Rows.rows, Accept, Error, p, end, from);
    const uchar* middle = p + size / 2;
    for (int i = 0; i < 3 && (*middle & 0xC0) == 0x80; ++i)
        ++middle;
    if ((*middle & 0xC0) == 0x80) // four continuation bytes in a row
        return Error;
    return ByteStateMachine::finalStateInTwo(utf8Rows.rows, Accept, Error, p, middle, end, from);
}

} // namespace

namespace Utf8Bytes {

bool isValid(const char* data, int size)
{
    const auto p = reinterpret_cast<const uchar*>(data);
    return finalStateInTwo(p, p + size, Accept) == Accept;
}

bool isValidPiece(const char* data, int size, quint64* state)
{
    const auto p = reinterpret_cast<const uchar*>(data);
    *state = finalStateInTwo(p, p + size, *state);
    return *state != Error;
}

void appendWithoutCarriageReturns(QByteArray& out, const char* data, int size)
{
    const int start = out.size();
    out.resize(start + size);
    auto* const begin = reinterpret_cast<unsigned char*>(out.data()) + start;
    const auto* const in = reinterpret_cast<const unsigned char*>(data);
    out.resize(start + int(copyWithoutCarriageReturns(in, in + size, begin) - begin));
}

bool appendWithCrLf(QByteArray& out, const char* data, int size, qint64 limit)
{
    const auto* const in = reinterpret_cast<const unsigned char*>(data);
    const int start = out.size();
    const qint64 end = qint64(start) + size + countOf(in, size, '\n');
    if (end > limit)
        return false;
    out.resize(int(end));
    copyWithCrLf(in, in + size, reinterpret_cast<unsigned char*>(out.data()) + start);
    return true;
}

QByteArray withoutCarriageReturns(const QByteArray& bytes)
{
    if (!std::memchr(bytes.constData(), '\r', bytes.size()))
        return bytes;
    QByteArray result(bytes.size(), Qt::Uninitialized);
    const auto* const in = reinterpret_cast<const unsigned char*>(bytes.constData());
    auto* const begin = reinterpret_cast<unsigned char*>(result.data());
    result.truncate(int(copyWithoutCarriageReturns(in, in + bytes.size(), begin) - begin));
    return result;
}

QByteArray withCrLf(const QByteArray& bytes)
{
    const auto* const in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int lineFeeds = countOf(in, bytes.size(), '\n');
    if (lineFeeds == 0)
        return bytes;
    QByteArray result(bytes.size() + lineFeeds, Qt::Uninitialized);
    copyWithCrLf(in, in + bytes.size(), reinterpret_cast<unsigned char*>(result.data()));
    return result;
}

} // namespace Utf8Bytes
