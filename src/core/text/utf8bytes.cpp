#include "utf8bytes.h"

#include "bytestatemachine.h"
#include "processorfeatures.h"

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

#ifdef DARVIO_RUN_TIME_VECTORS
// Sixteen bytes at a time with SSSE3's byte shuffles as lookup tables, after Keiser and Lemire, "Validating
// UTF-8 in less than one instruction per byte" (2021): each byte is judged with the one, two and three before
// it, the faults of a pair of bytes being the bits that three 16-entry tables (the first byte's high and low
// half, the second's high half) have in common. No step waits for the one before, where the state machine
// waits at every byte: a few times faster on Chinese text. Every processor since 2006 has SSSE3; the others
// keep the state machine.
namespace Faults {
constexpr char tooShort = 1 << 0;  // a lead byte or ASCII, then a lead byte or ASCII where one more was due
constexpr char tooLong = 1 << 1;   // ASCII, then a continuation byte
constexpr char overlong3 = 1 << 2; // E0 80..9F
constexpr char tooLarge = 1 << 3;  // F4 90..BF, F5..FF
constexpr char surrogate = 1 << 4; // ED A0..BF
constexpr char overlong2 = 1 << 5; // C0, C1
constexpr char tooLarge1000 = 1 << 6;
constexpr char overlong4 = 1 << 6; // F0 80..8F
constexpr char twoContinuations = char(1 << 7);
constexpr char carry = tooShort | tooLong | twoContinuations;
} // namespace Faults

__attribute__((target("ssse3"))) inline __m128i highHalves(__m128i bytes)
{
    return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
}

// Faults of each byte of input with the byte before it, and of the third and fourth byte of a sequence with
// its lead, given the sixteen bytes before: zero where there is none.
__attribute__((target("ssse3"))) inline __m128i faultsOf(__m128i input, __m128i previous)
{
    using namespace Faults;
    const __m128i before1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i firstHigh =
        _mm_shuffle_epi8(_mm_setr_epi8(tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
                                       twoContinuations, twoContinuations, twoContinuations, twoContinuations,
                                       tooShort | overlong2, tooShort, tooShort | overlong3 | surrogate,
                                       tooShort | tooLarge | tooLarge1000 | overlong4),
                         highHalves(before1));
    const __m128i firstLow = _mm_shuffle_epi8(
        _mm_setr_epi8(carry | overlong3 | overlong2 | overlong4, carry | overlong2, carry, carry,
                      carry | tooLarge, carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
                      carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
                      carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
                      carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
                      carry | tooLarge | tooLarge1000 | surrogate, carry | tooLarge | tooLarge1000,
                      carry | tooLarge | tooLarge1000),
        _mm_and_si128(before1, _mm_set1_epi8(0x0F)));
    const __m128i secondHigh = _mm_shuffle_epi8(
        _mm_setr_epi8(tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
                      tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 | overlong4,
                      tooLong | overlong2 | twoContinuations | overlong3 | tooLarge,
                      tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
                      tooLong | overlong2 | twoContinuations | surrogate | tooLarge, tooShort, tooShort,
                      tooShort, tooShort),
        highHalves(input));
    const __m128i pairFaults = _mm_and_si128(_mm_and_si128(firstHigh, firstLow), secondHigh);
    // A byte two after a lead of three or four bytes, or three after one of four, must be a continuation:
    // there the pair tables say "two continuations", which is then no fault.
    const __m128i thirdByte =
        _mm_subs_epu8(_mm_alignr_epi8(input, previous, 14), _mm_set1_epi8(char(0xE0 - 0x80)));
    const __m128i fourthByte =
        _mm_subs_epu8(_mm_alignr_epi8(input, previous, 13), _mm_set1_epi8(char(0xF0 - 0x80)));
    const __m128i mustContinue =
        _mm_and_si128(_mm_or_si128(thirdByte, fourthByte), _mm_set1_epi8(char(0x80)));
    return _mm_xor_si128(mustContinue, pairFaults);
}

// Whether the characters that start in [p, end) are valid as far as they lie within it, where p starts a
// character and (end - p) is a multiple of sixteen. The last one may go on beyond end: the caller looks at
// it.
__attribute__((target("ssse3"))) bool vectorsFindNoFault(const uchar* p, const uchar* end)
{
    __m128i previous = _mm_setzero_si128();
    __m128i faults = _mm_setzero_si128();
    // Where the sixteen bytes before end a sequence they do not complete: only continuation bytes may follow.
    const __m128i lastComplete = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    for (; p < end; p += 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(input) == 0) {
            // ASCII throughout: faulty only if the bytes before left a sequence open.
            faults = _mm_or_si128(faults, _mm_subs_epu8(previous, lastComplete));
        } else {
            faults = _mm_or_si128(faults, faultsOf(input, previous));
        }
        previous = input;
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) == 0xFFFF;
}

#endif

// Long text goes sixteen bytes at a time where the processor can, the state machine taking the last
// character of that part, which may go on beyond it, and the rest.
quint64 finalStateOf(const uchar* p, const uchar* end, quint64 from, bool vectors)
{
#ifdef DARVIO_RUN_TIME_VECTORS
    // A piece may begin inside a character: the machine finishes it first.
    for (; vectors && from != Accept && from != Error && p < end; ++p)
        from = (utf8Rows.rows[*p] >> from) & 63;
    const qptrdiff whole = (end - p) / 16 * 16;
    if (vectors && from == Accept && whole >= 64) {
        if (!vectorsFindNoFault(p, p + whole))
            return Error;
        const uchar* last = p + whole - 1;
        for (int i = 0; i < 3 && (*last & 0xC0) == 0x80; ++i)
            --last;
        if ((*last & 0xC0) == 0x80)
            return Error;
        return ByteStateMachine::finalState(utf8Rows.rows, Accept, Error, *last < 0x80 ? last + 1 : last, end,
                                            Accept);
    }
#else
    Q_UNUSED(vectors)
#endif
    return finalStateInTwo(p, end, from);
}

bool validWith(const char* data, int size, bool vectors)
{
    const auto p = reinterpret_cast<const uchar*>(data);
    return finalStateOf(p, p + size, Accept, vectors) == Accept;
}

bool useVectors()
{
#ifdef DARVIO_RUN_TIME_VECTORS
    return processorHasSsse3();
#else
    return false;
#endif
}

} // namespace

namespace Utf8Bytes {

bool isValid(const char* data, int size)
{
    return validWith(data, size, useVectors());
}

bool isValidWithoutVectors(const char* data, int size)
{
    return validWith(data, size, false);
}

bool isValidPiece(const char* data, int size, quint64* state)
{
    const auto p = reinterpret_cast<const uchar*>(data);
    *state = finalStateOf(p, p + size, *state, useVectors());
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
