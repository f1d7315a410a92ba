/*
 * Hashes bytes with XXH64 and pads the hex form with zeros: 255 becomes 00000000000000ff.
 */
#include "contentchecksum.h"

#include <xxhash.h>

namespace ContentChecksum {

QString of(const QByteArray& content)
{
    return QStringLiteral("%1").arg(valueOf(content.constData(), content.size()), 16, 16, QLatin1Char('0'));
}

quint64 valueOf(const char* data, qint64 size)
{
    return quint64(XXH64(data, size_t(size), 0));
}

} // namespace ContentChecksum
