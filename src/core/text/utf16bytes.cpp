#include "utf16bytes.h"

#include "sizelimits.h"

#include <algorithm>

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

// One code unit as UTF-8, or as half of the pair *highSurrogate holds; null at a surrogate without its
// other half.
uchar* putUnitAsUtf8(uchar* out, ushort unit, ushort* highSurrogate)
{
    if (*highSurrogate) {
        if (!isLowSurrogate(unit))
            return nullptr;
        const uint character = QChar::surrogateToUcs4(*highSurrogate, unit);
        *highSurrogate = 0;
        return putUtf8(out, character);
    }
    if (!isSurrogate(unit))
        return putUtf8(out, unit);
    if (isLowSurrogate(unit))
        return nullptr;
    *highSurrogate = unit;
    return out;
}

template <bool bigEndian> uchar* unitsAsUtf8(const uchar* in, int units, uchar* out, ushort* highSurrogate)
{
    for (int i = 0; i < units;) {
        // ASCII four units at a time: most of the text in most files.
        if (i + 4 <= units && !*highSurrogate) {
            const ushort a = unitAt<bigEndian>(in + 2 * i);
            const ushort b = unitAt<bigEndian>(in + 2 * i + 2);
            const ushort c = unitAt<bigEndian>(in + 2 * i + 4);
            const ushort d = unitAt<bigEndian>(in + 2 * i + 6);
            if ((a | b | c | d) < 0x80) {
                out[0] = uchar(a);
                out[1] = uchar(b);
                out[2] = uchar(c);
                out[3] = uchar(d);
                out += 4;
                i += 4;
                continue;
            }
        }
        out = putUnitAsUtf8(out, unitAt<bigEndian>(in + 2 * i), highSurrogate);
        if (!out)
            return nullptr;
        ++i;
    }
    return out;
}

template <bool bigEndian> uchar* putUnit(uchar* out, uint unit)
{
    return put<bigEndian>(out, ushort(unit));
}

// A whole character of valid UTF-8 at in, of length bytes, as one or two code units.
template <bool bigEndian> uchar* putCharacter(uchar* out, const uchar* in, int length)
{
    uint character = 0;
    switch (length) {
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

// Returns where the input stopped: at its end, or at a character it cuts.
template <bool bigEndian> const uchar* utf8AsUnits(const uchar* in, const uchar* end, uchar** out)
{
    uchar* to = *out;
    while (in < end) {
        if (*in < 0x80) {
            to = putUnit<bigEndian>(to, *in++);
            continue;
        }
        const int length = lengthOfCharacter(*in);
        if (end - in < length)
            break;
        to = putCharacter<bigEndian>(to, in, length);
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
    out.resize(start + 3 * (size / 2 + 1));
    auto to = reinterpret_cast<uchar*>(out.data()) + start;
    auto in = reinterpret_cast<const uchar*>(data);
    const uchar* const end = in + size;
    if (state->pendingByte >= 0 && in < end) {
        const uchar cut[2] = {uchar(state->pendingByte), *in++};
        state->pendingByte = -1;
        to = putUnitAsUtf8(to, bigEndian ? unitAt<true>(cut) : unitAt<false>(cut), &state->highSurrogate);
    }
    const int units = int(end - in) / 2;
    if (to)
        to = bigEndian ? unitsAsUtf8<true>(in, units, to, &state->highSurrogate)
                       : unitsAsUtf8<false>(in, units, to, &state->highSurrogate);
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
