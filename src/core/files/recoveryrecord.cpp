/*
 * Describes one in-place write as a record, turns the record into JSON and back, and later
 * compares a file's content with it. The of() that takes whole contents works out their facts and
 * hands them to the one that fills the fields. toJson() and fromJson() must agree on every key,
 * number form and block size, or a stored record is refused. holdsOld() and holdsNew() compare
 * whole contents by size and checksum, while isCutOff() goes block by block against the old bytes
 * and the recorded checksums.
 */
#include "recoveryrecord.h"

#include "contentchecksum.h"

#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// fromJson() refuses any other number, so records written under a changed form need a new one.
constexpr int formatVersion = 1;

// Padded to sixteen digits, so 255 becomes 00000000000000ff. Kept as a string because a JSON
// number, read as a double, cannot hold every 64-bit value.
QString hex(quint64 value)
{
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

// A missing or non-string value reads as an empty string, which does not parse, so an absent key
// is refused here too.
bool fromHex(const QJsonValue& value, quint64* number)
{
    bool ok = false;
    *number = value.toString().toULongLong(&ok, 16);
    return ok;
}

bool fromDecimal(const QJsonValue& value, quint64* number)
{
    bool ok = false;
    *number = value.toString().toULongLong(&ok, 10);
    return ok;
}

// Sizes are whole numbers far below 2^53, which a JSON number holds exactly.
bool fromSize(const QJsonValue& value, qint64* size)
{
    // A missing or non-numeric value becomes -1 and is refused. A fraction is refused by the way
    // back: 12.5 is cut to 12, which no longer equals it.
    const double number = value.toDouble(-1);
    *size = qint64(number);
    return number >= 0 && double(*size) == number;
}

// Eight bytes a checksum, in little-endian order whatever the machine, matching blocksFromBytes().
QByteArray blocksToBytes(const QVector<quint64>& blocks)
{
    QByteArray bytes(blocks.size() * 8, Qt::Uninitialized);
    for (int i = 0; i < blocks.size(); ++i)
        qToLittleEndian(blocks.at(i), bytes.data() + i * 8);
    return bytes;
}

bool blocksFromBytes(const QByteArray& bytes, QVector<quint64>* blocks)
{
    // A remainder would be part of a checksum. No bytes at all are accepted and give no blocks, as
    // an empty new content has.
    if (bytes.size() % 8 != 0)
        return false;
    blocks->resize(bytes.size() / 8);
    for (int i = 0; i < blocks->size(); ++i)
        (*blocks)[i] = qFromLittleEndian<quint64>(bytes.constData() + i * 8);
    return true;
}

// Rounds up, so that a shorter last block counts: 0 bytes give 0 blocks, 4096 give 1 and 4097 give
// 2.
int blockCount(qint64 size)
{
    return int((size + RecoveryRecord::blockBytes - 1) / RecoveryRecord::blockBytes);
}

} // namespace

RecoveryRecord RecoveryRecord::of(const QString& path, const FileSystemCalls::Identity& identity,
                                  const QByteArray& previous, const QByteArray& content)
{
    ContentFacts facts = ContentFacts::of(content);
    facts.blocks.reserve(blockCount(content.size()));
    // The last block covers only what is left: 5000 bytes give one checksum over 4096 bytes and
    // one over 904.
    for (qint64 start = 0; start < content.size(); start += blockBytes)
        facts.blocks.append(ContentChecksum::valueOf(content.constData() + start,
                                                     std::min<qint64>(blockBytes, content.size() - start)));
    return of(path, identity, ContentFacts::of(previous), facts);
}

RecoveryRecord RecoveryRecord::of(const QString& path, const FileSystemCalls::Identity& identity,
                                  const ContentFacts& previous, const ContentFacts& content)
{
    RecoveryRecord record;
    record.path = path;
    record.device = identity.device;
    record.node = identity.node;
    record.oldSize = previous.size;
    record.oldChecksum = previous.checksum;
    record.newSize = content.size;
    record.newChecksum = content.checksum;
    record.newBlocks = content.blocks;
    return record;
}

QByteArray RecoveryRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("version"), formatVersion);
    object.insert(QStringLiteral("path"), path);
    // Device and node may use all 64 bits, so they go in as decimal strings; as JSON numbers they
    // could lose digits above 2^53.
    object.insert(QStringLiteral("device"), QString::number(device));
    object.insert(QStringLiteral("node"), QString::number(node));
    object.insert(QStringLiteral("oldSize"), double(oldSize));
    object.insert(QStringLiteral("oldChecksum"), hex(oldChecksum));
    object.insert(QStringLiteral("newSize"), double(newSize));
    object.insert(QStringLiteral("newChecksum"), hex(newChecksum));
    object.insert(QStringLiteral("blockBytes"), blockBytes);
    object.insert(QStringLiteral("newBlocks"), QString::fromLatin1(blocksToBytes(newBlocks).toBase64()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool RecoveryRecord::fromJson(const QByteArray& json, RecoveryRecord* record)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    // A missing version or block size reads as 0, which matches neither constant. Checksums taken
    // over blocks of another size could not be compared in isCutOff().
    if (error.error != QJsonParseError::NoError ||
        object.value(QStringLiteral("version")).toInt() != formatVersion ||
        object.value(QStringLiteral("blockBytes")).toInt() != blockBytes)
        return false;
    // Fields are filled while they are checked, so after false the record may be partly
    // overwritten and must not be used.
    record->path = object.value(QStringLiteral("path")).toString();
    // With this option damaged Base64 gives an empty array instead of skipping the bad characters;
    // the block count below then refuses it unless the new size is 0.
    const QByteArray blocks =
        QByteArray::fromBase64(object.value(QStringLiteral("newBlocks")).toString().toLatin1(),
                               QByteArray::AbortOnBase64DecodingErrors);
    // The order matters at the end: the block count is compared only once newSize and newBlocks
    // are both read. isCutOff() relies on that match when it indexes newBlocks by offset.
    return !record->path.isEmpty() && fromDecimal(object.value(QStringLiteral("device")), &record->device) &&
           fromDecimal(object.value(QStringLiteral("node")), &record->node) &&
           fromSize(object.value(QStringLiteral("oldSize")), &record->oldSize) &&
           fromHex(object.value(QStringLiteral("oldChecksum")), &record->oldChecksum) &&
           fromSize(object.value(QStringLiteral("newSize")), &record->newSize) &&
           fromHex(object.value(QStringLiteral("newChecksum")), &record->newChecksum) &&
           blocksFromBytes(blocks, &record->newBlocks) &&
           record->newBlocks.size() == blockCount(record->newSize);
}

bool RecoveryRecord::holdsOld(const ContentFacts& content) const
{
    return content.size == oldSize && content.checksum == oldChecksum;
}

bool RecoveryRecord::holdsNew(const ContentFacts& content) const
{
    return content.size == newSize && content.checksum == newChecksum;
}

bool RecoveryRecord::isCutOff(QFileDevice& content, QFileDevice& previous) const
{
    const qint64 size = content.size();
    // With an old size of 10000 and a new one of 6000, only sizes from 6000 to 10000 pass. The
    // previous content must have its recorded size, since its bytes are compared directly.
    if (size < std::min(oldSize, newSize) || size > std::max(oldSize, newSize) ||
        previous.size() != oldSize || !content.seek(0) || !previous.seek(0))
        return false;
    // Whole blocks at a time, many of them per read.
    const int chunk = 256 * blockBytes;
    QByteArray bytes(chunk, Qt::Uninitialized);
    QByteArray old(chunk, Qt::Uninitialized);
    int mixed = 0;
    for (qint64 chunkStart = 0; chunkStart < size; chunkStart += chunk) {
        const qint64 length = std::min<qint64>(chunk, size - chunkStart);
        // Becomes 0 once the chunk starts past the end of the old content; blocks there can only
        // match the new one.
        const qint64 oldLength = std::max<qint64>(0, std::min<qint64>(chunk, oldSize - chunkStart));
        if (content.read(bytes.data(), length) != length || previous.read(old.data(), oldLength) != oldLength)
            return false;
        for (qint64 at = 0; at < length; at += blockBytes) {
            const qint64 start = chunkStart + at;
            const int blockLength = int(std::min<qint64>(blockBytes, size - start));
            const char* const block = bytes.constData() + at;
            // A block that reaches past the old end is not old, which also keeps memcmp within the
            // bytes read into old.
            const bool isOld = start + blockLength <= oldSize &&
                               std::memcmp(block, old.constData() + at, size_t(blockLength)) == 0;
            // A recorded checksum covers the block at its length in the new content. With a new
            // size of 10000 and a file of 9000 bytes, the block at 8192 has 808 bytes instead of
            // 1808, so it cannot be compared.
            const bool whole = blockLength == std::min<qint64>(blockBytes, newSize - start);
            // start < newSize is tested before newBlocks is indexed, as the file may be longer
            // than the new content and have blocks without a checksum.
            const bool isNew =
                !isOld && start < newSize && whole &&
                ContentChecksum::valueOf(block, blockLength) == newBlocks.at(int(start / blockBytes));
            // Counts only blocks that are neither; the third ends the search. Old size 10000, new
            // 6000, not yet shortened: the block at 4096 holds new bytes up to 6000 and old ones
            // after, so it counts as one.
            if (!isOld && !isNew && ++mixed > 2)
                return false;
        }
    }
    return true;
}
