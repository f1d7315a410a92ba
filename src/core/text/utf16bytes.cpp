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

} // namespace Utf16Bytes
