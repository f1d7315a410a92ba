#include "utf16bytes.h"

#include "sizelimits.h"

#include <QtAlgorithms>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

template <bool bigEndian> ushort unitAt(const uchar* at)
{
    return bigEndian ? ushort(at[0] << 8 | at[1]) : ushort(at[1] << 8 | at[0]);
}

template <bool bigEndian> uchar* put(uchar* out, ushort unit)
{
    out[bigEndian ? 0 : 1] = uchar(unit >> 8);
    out[bigEndian ? 1 : 0] = uchar(unit);
    return out + 2;
}

bool isSurrogate(ushort unit)
{
    return (unit & 0xF800) == 0xD800;
}

bool isLowSurrogate(ushort unit)
{
    return (unit & 0xFC00) == 0xDC00;
}

// The code units in, carriage returns left out; returns where the text ends, or null at a surrogate
// without its other half.
template <bool bigEndian> ushort* decode(const uchar* in, int units, ushort* out)
{
    bool afterHighSurrogate = false;
    for (int i = 0; i < units; ++i) {
        const ushort unit = unitAt<bigEndian>(in + 2 * i);
        if (afterHighSurrogate || isSurrogate(unit)) {
            if (isLowSurrogate(unit) != afterHighSurrogate)
                return nullptr;
            afterHighSurrogate = !isLowSurrogate(unit);
        }
        *out = unit;
        out += unit != '\r';
    }
    return afterHighSurrogate ? nullptr : out;
}

uchar* putUtf8(uchar* out, uint character)
{
    if (character < 0x80) {
        *out++ = uchar(character);
    } else if (character < 0x800) {
        *out++ = uchar(0xC0 | character >> 6);
        *out++ = uchar(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        *out++ = uchar(0xE0 | character >> 12);
        *out++ = uchar(0x80 | (character >> 6 & 0x3F));
        *out++ = uchar(0x80 | (character & 0x3F));
    } else {
        *out++ = uchar(0xF0 | character >> 18);
        *out++ = uchar(0x80 | (character >> 12 & 0x3F));
        *out++ = uchar(0x80 | (character >> 6 & 0x3F));
        *out++ = uchar(0x80 | (character & 0x3F));
    }
    return out;
}

// A character of the Basic Multilingual Plane, no surrogate, without a branch on its length: in text that
// mixes ASCII and Chinese, the length changes every few characters, and a branch on it went wrong as often.
uchar* putBmpUtf8(uchar* out, uint character)
{
    const uint last = 0x80 | (character & 0x3F);
    const uint two = (0xC0 | character >> 6) | last << 8;
    const uint three = (0xE0 | character >> 12) | (0x80 | (character >> 6 & 0x3F)) << 8 | last << 16;
    const uint bytes = character < 0x80 ? character : character < 0x800 ? two : three;
    out[0] = uchar(bytes);
    out[1] = uchar(bytes >> 8);
    out[2] = uchar(bytes >> 16);
    return out + 1 + int(character >= 0x80) + int(character >= 0x800);
}

#ifdef __SSE2__
// Eight code units, each in the machine's byte order (little-endian wherever there is SSE2).
template <bool bigEndian> __m128i eightUnits(const uchar* in)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    return bigEndian ? _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8)) : units;
}
#endif

// How many code units at the start are ASCII, up to where eight are left, their bytes written eight at a
// time: most text has runs of them between the characters that take the way unit by unit. Up to eight bytes
// past those are written too, for the next character to take their place.
template <bool bigEndian> int copyAscii(const uchar* in, int units, uchar** out)
{
    int done = 0;
#ifdef __SSE2__
    while (done + 8 <= units) {
        const __m128i eight = eightUnits<bigEndian>(in + 2 * done);
        const __m128i aboveAscii = _mm_and_si128(eight, _mm_set1_epi16(short(0xFF80)));
        const uint asciiBits = uint(_mm_movemask_epi8(_mm_cmpeq_epi16(aboveAscii, _mm_setzero_si128())));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(*out), _mm_packus_epi16(eight, eight));
        const int ascii = int(qCountTrailingZeroBits(~asciiBits)) / 2; // two bits a unit
        *out += ascii;
        done += ascii;
        if (ascii < 8)
            break;
    }
#else
    Q_UNUSED(in)
    Q_UNUSED(units)
    Q_UNUSED(out)
#endif
    return done;
}

// The units as UTF-8, a pair as its one character; null at a surrogate without its other half. A high
// surrogate that ends the units waits in *highSurrogate, where one may wait from before.
template <bool bigEndian> uchar* unitsAsUtf8(const uchar* in, int units, uchar* out, ushort* highSurrogate)
{
    int i = 0;
    if (*highSurrogate && units > 0) {
        const ushort low = unitAt<bigEndian>(in);
        if (!isLowSurrogate(low))
            return nullptr;
        out = putUtf8(out, QChar::surrogateToUcs4(*highSurrogate, low));
        *highSurrogate = 0;
        i = 1;
    }
    while (i < units) {
        i += copyAscii<bigEndian>(in + 2 * i, units - i, &out);
        if (i == units)
            break;
        const ushort unit = unitAt<bigEndian>(in + 2 * i);
        if (!isSurrogate(unit)) {
            out = putBmpUtf8(out, unit);
            ++i;
            continue;
        }
        if (isLowSurrogate(unit))
            return nullptr;
        if (i + 1 == units) {
            *highSurrogate = unit;
            break;
        }
        const ushort low = unitAt<bigEndian>(in + 2 * i + 2);
        if (!isLowSurrogate(low))
            return nullptr;
        out = putUtf8(out, QChar::surrogateToUcs4(unit, low));
        i += 2;
    }
    return out;
}

template <bool bigEndian> uchar* putUnit(uchar* out, uint unit)
{
    return put<bigEndian>(out, ushort(unit));
}

// A whole character of valid UTF-8 at in, of length bytes, as one code unit or a pair.
template <bool bigEndian> uchar* putCharacter(uchar* out, const uchar* in, int length)
{
    uint character = 0;
    switch (length) {
    case 1:
        character = in[0];
        break;
    case 2:
        character = (in[0] & 0x1Fu) << 6 | (in[1] & 0x3Fu);
        break;
    case 3:
        character = (in[0] & 0x0Fu) << 12 | (in[1] & 0x3Fu) << 6 | (in[2] & 0x3Fu);
        break;
    default:
        character = (in[0] & 0x07u) << 18 | (in[1] & 0x3Fu) << 12 | (in[2] & 0x3Fu) << 6 | (in[3] & 0x3Fu);
        out = putUnit<bigEndian>(out, QChar::highSurrogate(character));
        return putUnit<bigEndian>(out, QChar::lowSurrogate(character));
    }
    return putUnit<bigEndian>(out, character);
}

int lengthOfCharacter(uchar lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// A character of up to three bytes of valid UTF-8 at in, which has three bytes to read, without a branch on
// its length (see putBmpUtf8).
uint bmpCharacter(const uchar* in)
{
    const uint lead = in[0];
    const uint two = (lead & 0x1Fu) << 6 | (in[1] & 0x3Fu);
    const uint three = (lead & 0x0Fu) << 12 | (in[1] & 0x3Fu) << 6 | (in[2] & 0x3Fu);
    return lead < 0x80 ? lead : lead < 0xE0 ? two : three;
}

// Returns where the input stopped: at its end, or at a character it cuts.
// Where the ASCII bytes at the start end, up to where sixteen are left: written as code units sixteen at a
// time, and up to sixteen units past them too, for the next character to take their place.
template <bool bigEndian> const uchar* unitsOfAscii(const uchar* in, const uchar* end, uchar** out)
{
#ifdef __SSE2__
    while (end - in >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = bigEndian ? _mm_unpacklo_epi8(zero, bytes) : _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = bigEndian ? _mm_unpackhi_epi8(zero, bytes) : _mm_unpackhi_epi8(bytes, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(*out), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(*out + 16), high);
        const uint aboveAscii = uint(_mm_movemask_epi8(bytes));
        const int ascii = aboveAscii ? int(qCountTrailingZeroBits(aboveAscii)) : 16;
        in += ascii;
        *out += 2 * ascii;
        if (ascii < 16)
            break;
    }
#else
    Q_UNUSED(end)
    Q_UNUSED(out)
#endif
    return in;
}

// Returns where the input stopped: at its end, or at a character it cuts.
template <bool bigEndian> const uchar* utf8AsUnits(const uchar* in, const uchar* end, uchar** out)
{
    uchar* to = *out;
    for (;;) {
        in = unitsOfAscii<bigEndian>(in, end, &to);
        if (in == end)
            break;
        const int length = lengthOfCharacter(*in);
        if (end - in < length)
            break;
        to = length < 4 && end - in >= 3 ? putUnit<bigEndian>(to, bmpCharacter(in))
                                         : putCharacter<bigEndian>(to, in, length);
        in += length;
    }
    *out = to;
    return in;
}

template <bool bigEndian> void encode(const ushort* in, int units, uchar* out)
{
    for (int i = 0; i < units; ++i) {
        if (in[i] == '\n')
            out = put<bigEndian>(out, '\r');
        out = put<bigEndian>(out, in[i]);
    }
}

} // namespace

namespace Utf16Bytes {

bool toTextWithoutCarriageReturns(const char* data, int size, bool bigEndian, QString* text)
{
    if (size % 2 != 0)
        return false;
    const int units = size / 2;
    QString decoded(units, Qt::Uninitialized);
    const auto in = reinterpret_cast<const uchar*>(data);
    const auto out = reinterpret_cast<ushort*>(decoded.data());
    const ushort* const end = bigEndian ? decode<true>(in, units, out) : decode<false>(in, units, out);
    if (!end)
        return false;
    decoded.resize(int(end - out));
    *text = decoded;
    return true;
}

bool withCrLf(const QString& text, bool bigEndian, qint64 limit, QByteArray* bytes)
{
    const auto in = reinterpret_cast<const ushort*>(text.constData());
    const int lineFeeds = int(std::count(in, in + text.size(), ushort('\n')));
    const qint64 units = SizeLimits::sizeAfterAdding(text.size(), lineFeeds, limit);
    if (units < 0)
        return false;
    QByteArray encoded(int(2 * units), Qt::Uninitialized);
    const auto out = reinterpret_cast<uchar*>(encoded.data());
    if (bigEndian)
        encode<true>(in, text.size(), out);
    else
        encode<false>(in, text.size(), out);
    *bytes = encoded;
    return true;
}

bool appendAsUtf8(QByteArray& out, const char* data, int size, bool bigEndian, PieceState* state)
{
    // A code unit becomes at most three bytes; a pair, four bytes for four.
    const int start = out.size();
    out.resize(start + utf8Room(size));
    auto to = reinterpret_cast<uchar*>(out.data()) + start;
    auto in = reinterpret_cast<const uchar*>(data);
    const uchar* const end = in + size;
    const auto convert = [bigEndian, state](const uchar* units, int count, uchar* into) {
        return bigEndian ? unitsAsUtf8<true>(units, count, into, &state->highSurrogate)
                         : unitsAsUtf8<false>(units, count, into, &state->highSurrogate);
    };
    if (state->pendingByte >= 0 && in < end) {
        const uchar cut[2] = {uchar(state->pendingByte), *in++};
        state->pendingByte = -1;
        to = convert(cut, 1, to);
    }
    if (to)
        to = convert(in, int(end - in) / 2, to);
    if (!to) {
        out.resize(start);
        return false;
    }
    if ((end - in) % 2 != 0)
        state->pendingByte = end[-1];
    out.resize(int(to - reinterpret_cast<uchar*>(out.data())));
    return true;
}

void appendUtf8(QByteArray& out, const char* data, int size, bool bigEndian, QByteArray* pending)
{
    // A byte becomes at most two, and a four-byte character four.
    const int start = out.size();
    out.resize(start + 2 * (size + pending->size()));
    auto to = reinterpret_cast<uchar*>(out.data()) + start;
    auto in = reinterpret_cast<const uchar*>(data);
    const uchar* const end = in + size;
    const auto convert = [bigEndian, &to](const uchar* from, const uchar* until) {
        return bigEndian ? utf8AsUnits<true>(from, until, &to) : utf8AsUnits<false>(from, until, &to);
    };
    if (!pending->isEmpty()) {
        const int missing = lengthOfCharacter(uchar(pending->at(0))) - pending->size();
        const int taken = std::min(missing, size);
        pending->append(data, taken);
        in += taken;
        if (taken == missing) {
            const auto character = reinterpret_cast<const uchar*>(pending->constData());
            convert(character, character + pending->size());
            pending->clear();
        }
    }
    const uchar* const stopped = convert(in, end);
    pending->append(reinterpret_cast<const char*>(stopped), int(end - stopped));
    out.resize(int(to - reinterpret_cast<uchar*>(out.data())));
}

} // namespace Utf16Bytes
