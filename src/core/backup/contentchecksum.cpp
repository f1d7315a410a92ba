/*
 * Hashes content held in memory into fixed-width hexadecimal text.
 */
#include "contentchecksum.h"

#include <xxhash.h>

namespace ContentChecksum {

QString of(const QByteArray& content)
{
    const XXH64_hash_t hash = XXH64(content.constData(), size_t(content.size()), 0);
    // Zero-padded to 16 digits: a hash of 255 gives 00000000000000ff.
    return QStringLiteral("%1").arg(quint64(hash), 16, 16, QLatin1Char('0'));
}

} // namespace ContentChecksum
