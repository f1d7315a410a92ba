#include "runbackup.h"

#include "contentchecksum.h"
#include "filewriter.h"
#include "privatestorage.h"
#include "runfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("darvio", source);
}

QJsonValue orNull(const QString& value)
{
    return value.isEmpty() ? QJsonValue() : QJsonValue(value);
}

// A moment that stays the same moment in another time zone.
QString withOffset(const QDateTime& time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Characters some file system refuses in a name (a backup folder on a memory stick, a Windows share) are
// left out of the backup's name; the number alone tells the backups apart.
QString portableName(const QString& name)
{
    QString portable = name;
    for (QChar& c : portable) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // Windows drops a name's trailing dots and spaces.
    for (int i = portable.size() - 1;
         i >= 0 && (portable.at(i) == QLatin1Char('.') || portable.at(i) == QLatin1Char(' ')); --i)
        portable[i] = QLatin1Char('_');
    return portable;
}

} // namespace

bool RunBackup::isRunFolder(const QString& folder)
{
    return QFileInfo(folder + QLatin1Char('/') + journalName()).isFile() &&
           QFileInfo::exists(folder + QLatin1Char('/') + manifestName());
}

bool RunBackup::create(const QString& folder, const QStringList& ruleLabels, QString* error)
{
    QString systemError;
    if (!PrivateStorage::makeWay(folder, &systemError)) {
        *error = text("the backup folder cannot be used: %1: %2").arg(folder, systemError);
        return false;
    }
    qint64 sequence = 0;
    for (const RunFolder& run : RunFolder::trustedIn(folder))
        sequence = std::max(sequence, run.sequence);
    m_sequence = sequence + 1;
    m_started = QDateTime::currentDateTime();
    const QString id = m_started.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString base = QDir(folder).absoluteFilePath(id);
    QString made = base;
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
    if (startRecords(error))
        return true;
    // Nothing of a run that cannot be recorded stays behind to be taken for one.
    m_journal.close();
    QDir(m_folder).removeRecursively();
    return false;
}

bool RunBackup::startRecords(QString* error)
{
    FileSystemCalls::Identity identity;
    QString systemError;
    if (!FileSystemCalls::identityOf(m_folder, &identity, &systemError)) {
        *error = m_folder + QLatin1String(": ") + systemError;
        return false;
    }
    m_device = identity.device;
    m_longestName = qMin(200, FileSystemCalls::nameLimitsOf(m_folder).name);
    if (!writeRecord(RunFolder::infoName(), RunFolder::info(m_sequence, m_started), error))
        return false;
    const QString journal = m_folder + QLatin1Char('/') + journalName();
    // Unbuffered: every record is in the system's hands before the file it names is replaced.
    if (!PrivateStorage::createFile(journal, &m_journal, QIODevice::WriteOnly | QIODevice::Unbuffered,
                                    &systemError)) {
        *error = journal + QLatin1String(": ") + systemError;
        return false;
    }
    return writeManifest(
        QJsonObject{{QStringLiteral("finished"), QJsonValue()}, {QStringLiteral("files"), QJsonArray()}},
        error);
}

// With every link resolved: undo then writes through none, and a link found on the path later was put there
// after the run. A path without links stays as it is, in the form the user knows.
QString RunBackup::recordedPath(const QString& path)
{
    if (FileSystemCalls::linkOnPath(path).isEmpty())
        return path;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString RunBackup::backupName(const QString& path, int number) const
{
    const QString numbered = QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
    const QString withName = numbered + QLatin1Char('-') + portableName(QFileInfo(path).fileName());
    // Within the run folder's file system's limit on a name's length, with room to spare.
    return FileSystemCalls::nativeLength(withName) <= m_longestName ? withName : numbered;
}

bool RunBackup::prepare(const QString& path, const FileSystemCalls::Identity& readAs,
                        const FileSystemCalls::Ownership& ownership, const QByteArray& previous,
                        const QByteArray& content, Moment moment, int* ticket, QString* error)
{
    const auto writeCopy = [&previous](QFileDevice& file) { return FileWriter::writeAll(file, previous); };
    return record(path, readAs, ownership, ContentFacts::of(previous), ContentFacts::of(content), moment,
                  writeCopy, ticket, error);
}

bool RunBackup::prepareFromFile(const QString& path, const FileSystemCalls::Identity& readAs,
                                const FileSystemCalls::Ownership& ownership, const ContentFacts& previous,
                                const ContentFacts& content, Moment moment, int* ticket, QString* error)
{
    return record(path, readAs, ownership, previous, content, moment, fromFile(path), ticket, error);
}

// The old content read from the file in blocks, as it is before its replacement.
RunBackup::CopyWriter RunBackup::fromFile(const QString& path)
{
    return [path](QFileDevice& copy) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly))
            return old.errorString();
        return FileWriter::copyAll(old, copy);
    };
}

bool RunBackup::record(const QString& path, const FileSystemCalls::Identity& readAs,
                       const FileSystemCalls::Ownership& ownership, const ContentFacts& previous,
                       const ContentFacts& content, Moment moment, const CopyWriter& writeCopy, int* ticket,
                       QString* error)
{
    BackupEntry entry;
    entry.path = recordedPath(path);
    entry.size = previous.size;
    entry.modified = FileSystemCalls::millisecondsSinceEpoch(readAs.modified);
    entry.oldChecksum = previous.checksumText();
    entry.newSize = content.size;
    entry.newChecksum = content.checksumText();
    entry.copied = moment == Moment::InPlaceWrite || readAs.device != m_device || m_linksRefused;
    {
        const QMutexLocker locker(&m_mutex);
        entry.backup = backupName(path, ++m_count);
        const QByteArray record = QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n';
        const qint64 end = m_journal.pos();
        const QString writeError = FileWriter::writeAll(m_journal, record);
        if (!writeError.isEmpty()) {
            *error = text("the journal cannot be written: ") + writeError;
            // A record cut short would run into the next one and make the journal unreadable.
            if (m_journal.resize(end))
                m_journal.seek(end);
            return false;
        }
        *ticket = m_entries.size();
        m_entries.append(entry);
    }
    if (!entry.copied)
        return true;
    if (!copy(entry.backup, ownership, writeCopy, error))
        return false;
    ++m_kept;
    return true;
}

BackupEntry RunBackup::entryOf(int ticket)
{
    const QMutexLocker locker(&m_mutex);
    return m_entries.value(ticket);
}

bool RunBackup::keep(int ticket, const FileSystemCalls::Ownership& ownership, const QByteArray& previous,
                     QString* error)
{
    return keepWith(
        ticket, ownership, [&previous](QFileDevice& file) { return FileWriter::writeAll(file, previous); },
        error);
}

bool RunBackup::keepFromFile(int ticket, const FileSystemCalls::Ownership& ownership, QString* error)
{
    return keepWith(ticket, ownership, fromFile(entryOf(ticket).path), error);
}

bool RunBackup::keepWith(int ticket, const FileSystemCalls::Ownership& ownership, const CopyWriter& writeCopy,
                         QString* error)
{
    const BackupEntry entry = entryOf(ticket);
    if (entry.copied)
        return true;
    QString linkError;
    if (FileSystemCalls::linkFile(entry.path, m_folder + QLatin1Char('/') + entry.backup, &linkError)) {
        ++m_kept;
        return true;
    }
    // Some file systems have no second names; a copy serves as well.
    m_linksRefused = true;
    if (copy(entry.backup, ownership, writeCopy, error)) {
        ++m_kept;
        return true;
    }
    *error = linkError + QLatin1String("; ") + *error;
    return false;
}

void RunBackup::drop(int ticket)
{
    const QString backup = entryOf(ticket).backup;
    if (!backup.isEmpty() && QFile::remove(m_folder + QLatin1Char('/') + backup))
        --m_kept;
}

// A copy is readable by no more users than the original: made readable by its owner alone, it gets the
// original's owner and permission bits once written, or, where this process may not give files away, stays
// its own and readable by itself only. Nothing else can reach it anyway in the private run folder.
bool RunBackup::copy(const QString& name, const FileSystemCalls::Ownership& ownership,
                     const CopyWriter& writeCopy, QString* error) const
{
    const QString path = m_folder + QLatin1Char('/') + name;
    QFile file;
    // A new file only: whatever might lie in the way, a link among it, is not followed.
    if (!PrivateStorage::createFile(path, &file, QIODevice::WriteOnly | QIODevice::Unbuffered, error))
        return false;
    const QString writeError = writeCopy(file);
    QString ownerError;
    FileSystemCalls::Ownership kept = ownership;
    if (!FileSystemCalls::copyOwner(ownership, file.handle(), &ownerError))
        kept.mode &= 0700;
    kept.mode &= 0777; // a copy is data: no setuid, setgid or sticky bit
    const bool modeSet = FileSystemCalls::copyMode(kept, file.handle(), error);
    file.close();
    if (writeError.isEmpty() && modeSet && file.error() == QFileDevice::NoError)
        return true;
    if (modeSet)
        *error = writeError.isEmpty() ? file.errorString() : writeError;
    QFile::remove(path);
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
        const QVector<BackupEntry> recorded = entries.value(recordedPath(report.filePath));
        QJsonObject file = recorded.isEmpty() ? QJsonObject{{QStringLiteral("path"), report.filePath}}
                                              : recorded.first().toJson();
        file.insert(QStringLiteral("status"), FileReport::statusKey(report.status));
        file.insert(QStringLiteral("reason"), orNull(report.failure.text()));
        file.insert(QStringLiteral("reason_key"), orNull(report.failure.key()));
        file.insert(QStringLiteral("encoding_read"), orNull(report.encodingRead));
        files.append(file);
    }
    return writeManifest(QJsonObject{{QStringLiteral("finished"), withOffset(QDateTime::currentDateTime())},
                                     {QStringLiteral("files"), files}},
                         error);
}

bool RunBackup::writeManifest(const QJsonObject& manifest, QString* error) const
{
    QJsonObject whole = manifest;
    whole.insert(QStringLiteral("format"), 1);
    whole.insert(QStringLiteral("sequence"), double(m_sequence));
    whole.insert(QStringLiteral("started"), withOffset(m_started));
    whole.insert(QStringLiteral("checksum"), ContentChecksum::algorithm());
    whole.insert(QStringLiteral("rules"), QJsonArray::fromStringList(m_rules));
    return writeRecord(manifestName(), whole, error);
}

// Under a temporary name first, then renamed over the last version: a full disk or a kill leaves that one
// whole.
bool RunBackup::writeRecord(const QString& name, const QJsonObject& record, QString* error) const
{
    const QString path = m_folder + QLatin1Char('/') + name;
    if (PrivateStorage::saveFile(path, QJsonDocument(record).toJson(), error))
        return true;
    *error = path + QLatin1String(": ") + *error;
    return false;
}
