#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A file content's fingerprint for telling whether a file still holds what a run wrote or found: XXH64 (seed
// 0) as 16 lowercase hex digits, the form xxhsum prints. It is not made to withstand a forger, only to tell
// contents apart, and costs a few percent of a rewrite where a cryptographic hash would cost more than half.
namespace ContentChecksum {

QString of(const QByteArray& content);
// The same checksum as a number, of size bytes from data.
quint64 valueOf(const char* data, qint64 size);
inline QString algorithm()
{
    return QStringLiteral("xxh64");
}

} // namespace ContentChecksum
