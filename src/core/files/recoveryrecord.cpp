#include "recoveryrecord.h"

#include "contentchecksum.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr int formatVersion = 1;

QString hex(quint64 value)
{
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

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
    const double number = value.toDouble(-1);
    *size = qint64(number);
    return number >= 0 && double(*size) == number;
}

QByteArray blocksToBytes(const QVector<quint64>& blocks)
{
    QByteArray bytes(blocks.size() * 8, Qt::Uninitialized);
    for (int i = 0; i < blocks.size(); ++i)
        qToLittleEndian(blocks.at(i), bytes.data() + i * 8);
    return bytes;
}

bool blocksFromBytes(const QByteArray& bytes, QVector<quint64>* blocks)
{
    if (bytes.size() % 8 != 0)
        return false;
    blocks->resize(bytes.size() / 8);
    for (int i = 0; i < blocks->size(); ++i)
        (*blocks)[i] = qFromLittleEndian<quint64>(bytes.constData() + i * 8);
    return true;
}

int blockCount(qint64 size)
{
    return int((size + RecoveryRecord::blockBytes - 1) / RecoveryRecord::blockBytes);
}

} // namespace

RecoveryRecord RecoveryRecord::of(const QString& path, const FileSystemCalls::Identity& identity,
                                  const QByteArray& previous, const QByteArray& content)
{
    RecoveryRecord record;
    record.path = path;
    record.device = identity.device;
    record.node = identity.node;
    record.oldSize = previous.size();
    record.oldChecksum = ContentChecksum::valueOf(previous.constData(), previous.size());
    record.newSize = content.size();
    record.newChecksum = ContentChecksum::valueOf(content.constData(), content.size());
    record.newBlocks.reserve(blockCount(content.size()));
    for (qint64 start = 0; start < content.size(); start += blockBytes)
        record.newBlocks.append(ContentChecksum::valueOf(
            content.constData() + start, std::min<qint64>(blockBytes, content.size() - start)));
    return record;
}

QByteArray RecoveryRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("version"), formatVersion);
    object.insert(QStringLiteral("path"), path);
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
    if (error.error != QJsonParseError::NoError ||
        object.value(QStringLiteral("version")).toInt() != formatVersion ||
        object.value(QStringLiteral("blockBytes")).toInt() != blockBytes)
        return false;
    record->path = object.value(QStringLiteral("path")).toString();
    const QByteArray blocks =
        QByteArray::fromBase64(object.value(QStringLiteral("newBlocks")).toString().toLatin1(),
                               QByteArray::AbortOnBase64DecodingErrors);
    return !record->path.isEmpty() && fromDecimal(object.value(QStringLiteral("device")), &record->device) &&
           fromDecimal(object.value(QStringLiteral("node")), &record->node) &&
           fromSize(object.value(QStringLiteral("oldSize")), &record->oldSize) &&
           fromHex(object.value(QStringLiteral("oldChecksum")), &record->oldChecksum) &&
           fromSize(object.value(QStringLiteral("newSize")), &record->newSize) &&
           fromHex(object.value(QStringLiteral("newChecksum")), &record->newChecksum) &&
           blocksFromBytes(blocks, &record->newBlocks) &&
           record->newBlocks.size() == blockCount(record->newSize);
}

bool RecoveryRecord::holdsOld(const QByteArray& content) const
{
    return content.size() == oldSize &&
           ContentChecksum::valueOf(content.constData(), content.size()) == oldChecksum;
}

bool RecoveryRecord::holdsNew(const QByteArray& content) const
{
    return content.size() == newSize &&
           ContentChecksum::valueOf(content.constData(), content.size()) == newChecksum;
}

bool RecoveryRecord::isCutOff(const QByteArray& content, const QByteArray& previous) const
{
    const qint64 size = content.size();
    if (size < std::min(oldSize, newSize) || size > std::max(oldSize, newSize) || previous.size() != oldSize)
        return false;
    int mixed = 0;
    for (qint64 start = 0; start < size; start += blockBytes) {
        const int length = int(std::min<qint64>(blockBytes, size - start));
        const char* const bytes = content.constData() + start;
        const bool old = start + length <= oldSize &&
                         std::memcmp(bytes, previous.constData() + start, size_t(length)) == 0;
        const bool whole = length == std::min<qint64>(blockBytes, newSize - start);
        const bool isNew = !old && start < newSize && whole &&
                           ContentChecksum::valueOf(bytes, length) == newBlocks.at(int(start / blockBytes));
        if (!old && !isNew && ++mixed > 2)
            return false;
    }
    return true;
}
