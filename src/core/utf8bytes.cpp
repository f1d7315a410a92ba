#include "utf8bytes.h"

#include <cstring>

namespace {

bool isAsciiWord(const unsigned char* p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return (word & Q_UINT64_C(0x8080808080808080)) == 0;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed sequence that starts at p (lead byte at least 0x80), or 0 when it is not one.
int sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char lead = *p;
    const qptrdiff left = end - p;
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        if (lead == 0xE0 && p[1] < 0xA0) // overlong
            return 0;
        if (lead == 0xED && p[1] >= 0xA0) // surrogate
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        if (lead == 0xF0 && p[1] < 0x90) // overlong
            return 0;
        if (lead == 0xF4 && p[1] >= 0x90) // above U+10FFFF
            return 0;
        return 4;
    }
    return 0;
}

int countOf(const char* data, int size, char byte)
{
    int count = 0;
    const char* end = data + size;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, byte, end - p))); ++p)
        ++count;
    return count;
}

} // namespace

namespace Utf8Bytes {

bool isValid(const char* data, int size)
{
    auto p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    while (p < end) {
        if (end - p >= 8 && isAsciiWord(p)) {
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = sequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

QByteArray withoutCarriageReturns(const QByteArray& bytes)
{
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    auto first = static_cast<const char*>(std::memchr(begin, '\r', bytes.size()));
    if (!first)
        return bytes;
    QByteArray result(bytes.size() - countOf(first, end - first, '\r'), Qt::Uninitialized);
    char* out = result.data();
    const char* from = begin;
    for (const char* cr = first; cr; cr = static_cast<const char*>(std::memchr(from, '\r', end - from))) {
        std::memcpy(out, from, cr - from);
        out += cr - from;
        from = cr + 1;
    }
    std::memcpy(out, from, end - from);
    return result;
}

QByteArray withCrLf(const QByteArray& bytes)
{
    const int lineFeeds = countOf(bytes.constData(), bytes.size(), '\n');
    if (lineFeeds == 0)
        return bytes;
    QByteArray result(bytes.size() + lineFeeds, Qt::Uninitialized);
    char* out = result.data();
    const char* from = bytes.constData();
    const char* const end = from + bytes.size();
    for (const char* lf; (lf = static_cast<const char*>(std::memchr(from, '\n', end - from)));) {
        std::memcpy(out, from, lf - from);
        out += lf - from;
        *out++ = '\r';
        *out++ = '\n';
        from = lf + 1;
    }
    std::memcpy(out, from, end - from);
    return result;
}

} // namespace Utf8Bytes
