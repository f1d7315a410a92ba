#include "backupentry.h"

#include "sizelimits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("darvio", source);
}

const QLatin1String pathKey("path");
const QLatin1String sizeKey("size");
const QLatin1String modifiedKey("mtime");
const QLatin1String oldKey("old_checksum");
const QLatin1String newSizeKey("new_size");
const QLatin1String newKey("new_checksum");
const QLatin1String backupKey("backup");
const QLatin1String keptKey("kept");

// A name within the run folder: one a file system allows there, but no step out of it. On Windows a
// backslash separates folders too, and a colon names a drive or a file's second stream; elsewhere both are
// ordinary characters of a file name.
bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar()))
        return false;
#ifdef Q_OS_WIN
    return !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
#else
    return true;
#endif
}

} // namespace

QJsonObject BackupEntry::toJson() const
{
    return QJsonObject{
        {pathKey, path},
        {sizeKey, double(size)},
        {modifiedKey, QDateTime::fromMSecsSinceEpoch(modified, Qt::UTC).toString(Qt::ISODateWithMs)},
        {oldKey, oldChecksum},
        {newSizeKey, double(newSize)},
        {newKey, newChecksum},
        {backupKey, backup},
        {keptKey, copied ? QStringLiteral("copy") : QStringLiteral("link")},
    };
}

bool BackupEntry::operator==(const BackupEntry& other) const
{
    return path == other.path && size == other.size && modified == other.modified &&
           oldChecksum == other.oldChecksum && newSize == other.newSize && newChecksum == other.newChecksum &&
           backup == other.backup && copied == other.copied;
}

bool BackupEntry::fromJson(const QJsonObject& object, BackupEntry* entry, QString* error)
{
    for (const QLatin1String& key : {pathKey, oldKey, newKey, backupKey}) {
        if (!object.value(key).isString()) {
            *error = text("the record has no \"%1\"").arg(key);
            return false;
        }
    }
    for (const QLatin1String& key : {sizeKey, newSizeKey}) {
        if (!object.value(key).isDouble()) {
            *error = text("the record has no \"%1\"").arg(key);
            return false;
        }
        // A size in whole bytes, which a JSON number holds exactly up to 2^53.
        const double size = object.value(key).toDouble();
        if (!(size >= 0 && size <= double(qint64(1) << 53) && size == double(qint64(size)))) {
            *error = text("the recorded \"%1\" is no size of a file").arg(key);
            return false;
        }
    }
    entry->path = object.value(pathKey).toString();
    // The one place an undo may write is the path recorded: a relative path or one with "..", which would
    // depend on where undo runs or lead elsewhere, is refused.
    if (!QDir::isAbsolutePath(entry->path) || QDir::cleanPath(entry->path) != entry->path) {
        *error = text("the recorded path is not absolute: %1").arg(entry->path);
        return false;
    }
    entry->backup = object.value(backupKey).toString();
    if (!isPlainName(entry->backup)) {
        *error = text("the recorded backup is not a file of the run folder: %1").arg(entry->backup);
        return false;
    }
    entry->size = qint64(object.value(sizeKey).toDouble());
    entry->newSize = qint64(object.value(newSizeKey).toDouble());
    entry->modified =
        QDateTime::fromString(object.value(modifiedKey).toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
    entry->oldChecksum = object.value(oldKey).toString();
    entry->newChecksum = object.value(newKey).toString();
    entry->copied = object.value(keptKey).toString() == QLatin1String("copy");
    return true;
}
