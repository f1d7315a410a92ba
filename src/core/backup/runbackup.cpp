#include "runbackup.h"

#include "contentchecksum.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("darvio", source);
}

QJsonValue orNull(const QString& value)
{
    return value.isEmpty() ? QJsonValue() : QJsonValue(value);
}

} // namespace

bool RunBackup::isRunFolder(const QString& folder)
{
    return QFileInfo(folder + QLatin1Char('/') + journalName()).isFile() &&
           QFileInfo::exists(folder + QLatin1Char('/') + manifestName());
}

bool RunBackup::create(const QString& folder, const QStringList& ruleLabels, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = text("the backup folder cannot be made: %1").arg(folder);
        return false;
    }
    m_started = QDateTime::currentDateTime();
    const QString id = m_started.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString base = QDir(folder).absoluteFilePath(id);
    QString made = base;
    QString systemError;
    // Another run started in the same millisecond took the name: the next free one.
    for (int attempt = 2; !FileSystemCalls::makePrivateFolder(made, &systemError); ++attempt) {
        if (!QFileInfo::exists(made) || attempt > 99) {
            *error = text("the run folder cannot be made: %1: %2").arg(made, systemError);
            return false;
        }
        made = base + QLatin1Char('-') + QString::number(attempt);
    }
    m_folder = made;
    m_rules = ruleLabels;
    FileSystemCalls::Identity identity;
    if (!FileSystemCalls::identityOf(m_folder, &identity, &systemError)) {
        *error = m_folder + QLatin1String(": ") + systemError;
        return false;
    }
    m_device = identity.device;
    m_longestName = qMin(200, FileSystemCalls::nameLimitsOf(m_folder).name);
    m_journal.setFileName(m_folder + QLatin1Char('/') + journalName());
    // Unbuffered: every record is in the system's hands before the file it names is replaced.
    if (!m_journal.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = m_journal.fileName() + QLatin1String(": ") + m_journal.errorString();
        return false;
    }
    return writeManifest(QJsonObject{{QStringLiteral("started"), m_started.toString(Qt::ISODateWithMs)},
                                     {QStringLiteral("finished"), QJsonValue()},
                                     {QStringLiteral("files"), QJsonArray()}},
                         error);
}

QString RunBackup::backupName(const QString& path, int number) const
{
    const QString numbered = QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
    const QString withName = numbered + QLatin1Char('-') + QFileInfo(path).fileName();
    // Within the run folder's file system's limit on a name's length, with room to spare.
    return FileSystemCalls::nativeLength(withName) <= m_longestName ? withName : numbered;
}

bool RunBackup::prepare(const QString& path, const FileSystemCalls::Identity& readAs,
                        const FileSystemCalls::Ownership& ownership, const QByteArray& previous,
                        const QByteArray& content, Moment moment, int* ticket, QString* error)
{
    BackupEntry entry;
    entry.path = path;
    entry.size = previous.size();
    entry.modified = FileSystemCalls::millisecondsSinceEpoch(readAs.modified);
    entry.oldChecksum = ContentChecksum::of(previous);
    entry.newSize = content.size();
    entry.newChecksum = ContentChecksum::of(content);
    entry.copied = moment == Moment::InPlaceWrite || readAs.device != m_device || m_linksRefused;
    {
        const QMutexLocker locker(&m_mutex);
        entry.backup = backupName(path, ++m_count);
        const QByteArray record = QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n';
        const qint64 end = m_journal.pos();
        if (m_journal.write(record) != record.size()) {
            *error = text("the journal cannot be written: ") + m_journal.errorString();
            // A record cut short would run into the next one and make the journal unreadable.
            if (m_journal.resize(end))
                m_journal.seek(end);
            return false;
        }
        *ticket = m_entries.size();
        m_entries.append(entry);
    }
    return !entry.copied || copy(entry.backup, ownership, previous, error);
}

BackupEntry RunBackup::entryOf(int ticket)
{
    const QMutexLocker locker(&m_mutex);
    return m_entries.value(ticket);
}

bool RunBackup::keep(int ticket, const FileSystemCalls::Ownership& ownership, const QByteArray& previous,
                     QString* error)
{
    const BackupEntry entry = entryOf(ticket);
    if (entry.copied)
        return true;
    QString linkError;
    if (FileSystemCalls::linkFile(entry.path, m_folder + QLatin1Char('/') + entry.backup, &linkError))
        return true;
    // Some file systems have no second names; a copy serves as well.
    m_linksRefused = true;
    if (copy(entry.backup, ownership, previous, error))
        return true;
    *error = linkError + QLatin1String("; ") + *error;
    return false;
}

void RunBackup::drop(int ticket)
{
    const QString backup = entryOf(ticket).backup;
    if (!backup.isEmpty())
        QFile::remove(m_folder + QLatin1Char('/') + backup);
}

// A copy is readable by no more users than the original: it gets the original's owner and permission bits,
// or, where this process may not give files away, stays its own and readable by itself only. Nothing else
// can reach it anyway in the private run folder.
bool RunBackup::copy(const QString& name, const FileSystemCalls::Ownership& ownership,
                     const QByteArray& content, QString* error) const
{
    QFile file(m_folder + QLatin1Char('/') + name);
    // A new file only: whatever might lie in the way, a link among it, is not followed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = file.errorString();
        return false;
    }
    const qint64 written = file.write(content);
    QString ownerError;
    FileSystemCalls::Ownership kept = ownership;
    if (!FileSystemCalls::copyOwner(ownership, file.handle(), &ownerError))
        kept.mode &= 0700;
    kept.mode &= 0777; // a copy is data: no setuid, setgid or sticky bit
    const bool modeSet = FileSystemCalls::copyMode(kept, file.handle(), error);
    file.close();
    if (written == content.size() && modeSet && file.error() == QFileDevice::NoError)
        return true;
    if (modeSet)
        *error = written == content.size() || written < 0
                     ? file.errorString()
                     : text("only %1 of %2 bytes written").arg(written).arg(content.size());
    file.remove();
    return false;
}

bool RunBackup::finish(const QVector<FileReport>& reports, QString* error)
{
    QHash<QString, QVector<BackupEntry>> entries;
    {
        const QMutexLocker locker(&m_mutex);
        for (const BackupEntry& entry : qAsConst(m_entries))
            entries[entry.path].append(entry);
    }
    QJsonArray files;
    for (const FileReport& report : reports) {
        const QVector<BackupEntry> recorded = entries.value(report.filePath);
        QJsonObject file = recorded.isEmpty() ? QJsonObject{{QStringLiteral("path"), report.filePath}}
                                              : recorded.first().toJson();
        file.insert(QStringLiteral("status"), FileReport::statusKey(report.status));
        file.insert(QStringLiteral("reason"), orNull(report.failure.text()));
        file.insert(QStringLiteral("reason_key"), orNull(report.failure.key()));
        files.append(file);
    }
    return writeManifest(
        QJsonObject{{QStringLiteral("started"), m_started.toString(Qt::ISODateWithMs)},
                    {QStringLiteral("finished"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("files"), files}},
        error);
}

bool RunBackup::writeManifest(const QJsonObject& manifest, QString* error) const
{
    QJsonObject whole = manifest;
    whole.insert(QStringLiteral("format"), 1);
    whole.insert(QStringLiteral("checksum"), ContentChecksum::algorithm());
    whole.insert(QStringLiteral("rules"), QJsonArray::fromStringList(m_rules));
    QSaveFile file(m_folder + QLatin1Char('/') + manifestName());
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(whole).toJson()) >= 0 && file.commit())
        return true;
    *error = file.fileName() + QLatin1String(": ") + file.errorString();
    return false;
}
