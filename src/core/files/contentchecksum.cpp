#include "contentchecksum.h"

namespace {

constexpr quint64 prime1 = 0x9E3779B185EBCA87ULL;
constexpr quint64 prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 prime3 = 0x165667B19E3779F9ULL;
constexpr quint64 prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 prime5 = 0x27D4EB2F165667C5ULL;

quint64 rotateLeft(quint64 value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

// Little-endian whatever the machine.
quint64 read64(const uchar* at)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

quint64 read32(const uchar* at)
{
    return quint64(at[0]) | quint64(at[1]) << 8 | quint64(at[2]) << 16 | quint64(at[3]) << 24;
}

quint64 round(quint64 accumulator, quint64 input)
{
    accumulator += input * prime2;
    return rotateLeft(accumulator, 31) * prime1;
}

quint64 merge(quint64 hash, quint64 accumulator)
{
    hash ^= round(0, accumulator);
    return hash * prime1 + prime4;
}

quint64 xxh64(const uchar* data, size_t length)
{
    const uchar* at = data;
    const uchar* const end = data + length;
    quint64 hash;
    if (length >= 32) {
        quint64 v1 = prime1 + prime2;
        quint64 v2 = prime2;
        quint64 v3 = 0;
        quint64 v4 = 0 - prime1;
        for (; at + 32 <= end; at += 32) {
            v1 = round(v1, read64(at));
            v2 = round(v2, read64(at + 8));
            v3 = round(v3, read64(at + 16));
            v4 = round(v4, read64(at + 24));
        }
        hash = rotateLeft(v1, 1) + rotateLeft(v2, 7) + rotateLeft(v3, 12) + rotateLeft(v4, 18);
        hash = merge(merge(merge(merge(hash, v1), v2), v3), v4);
    } else {
        hash = prime5;
    }
    hash += quint64(length);
    for (; at + 8 <= end; at += 8)
        hash = rotateLeft(hash ^ round(0, read64(at)), 27) * prime1 + prime4;
    if (at + 4 <= end) {
        hash = rotateLeft(hash ^ (read32(at) * prime1), 23) * prime2 + prime3;
        at += 4;
    }
    for (; at < end; ++at)
        hash = rotateLeft(hash ^ (*at * prime5), 11) * prime1;
    hash ^= hash >> 33;
    hash *= prime2;
    hash ^= hash >> 29;
    hash *= prime3;
    hash ^= hash >> 32;
    return hash;
}

} // namespace

namespace ContentChecksum {

QString of(const QByteArray& content)
{
    return QStringLiteral("%1").arg(valueOf(content.constData(), content.size()), 16, 16, QLatin1Char('0'));
}

quint64 valueOf(const char* data, qint64 size)
{
    return xxh64(reinterpret_cast<const uchar*>(data), size_t(size));
}

} // namespace ContentChecksum
