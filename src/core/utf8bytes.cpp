#include "utf8bytes.h"

#include <algorithm>
#include <cstring>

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

bool isAsciiWord(const unsigned char* p)
{
    return (wordAt(p) & highBits) == 0;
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

// Copies the bytes but their carriage returns to out, which has room for all of them; returns the end of
// what was written.
unsigned char* copyWithoutCarriageReturns(const unsigned char* in, const unsigned char* end,
                                          unsigned char* out)
{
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

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// For each lead byte: the length of its sequence (0: not a lead byte) and the range its second byte must
// fall in, which excludes overlong forms, surrogates and values above U+10FFFF.
struct Lead
{
    unsigned char length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

struct LeadTable
{
    Lead leads[256];
    LeadTable()
    {
        for (int byte = 0xC2; byte <= 0xDF; ++byte)
            leads[byte].length = 2;
        for (int byte = 0xE0; byte <= 0xEF; ++byte)
            leads[byte].length = 3;
        for (int byte = 0xF0; byte <= 0xF4; ++byte)
            leads[byte].length = 4;
        leads[0xE0].low = 0xA0;
        leads[0xED].high = 0x9F;
        leads[0xF0].low = 0x90;
        leads[0xF4].high = 0x8F;
    }
};

const LeadTable leadTable;

} // namespace

namespace Utf8Bytes {

bool isValid(const char* data, int size)
{
    auto p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    while (p < end) {
        if (*p < 0x80) {
            // Runs of ASCII go eight bytes at a time.
            ++p;
            while (end - p >= 8 && isAsciiWord(p))
                p += 8;
            continue;
        }
        const Lead& lead = leadTable.leads[*p];
        if (lead.length == 0 || end - p < lead.length || p[1] < lead.low || p[1] > lead.high)
            return false;
        if (lead.length >= 3 && !isContinuation(p[2]))
            return false;
        if (lead.length == 4 && !isContinuation(p[3]))
            return false;
        p += lead.length;
    }
    return true;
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
