#include "backupmanifest.h"

#include "openfolder.h"
#include "runbackup.h"
#include "runfolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("darvio", source);
}

// The manifest and journal are small; a larger one is not the run's.
constexpr qint64 maxRecordBytes = 512 * 1024 * 1024;

FileReport notRecorded(const QString& path, const QString& detail)
{
    FileReport report;
    report.filePath = path;
    report.status = FileReport::Status::Failed;
    report.failure = {ReplaceFailure::Kind::NotRecorded, detail};
    return report;
}

} // namespace

QStringList BackupManifest::runFolders(const QString& folder)
{
    QStringList folders;
    for (const RunFolder& run : RunFolder::trustedIn(folder))
        folders << run.path;
    return folders;
}

bool BackupManifest::load(const QString& folder, QString* error)
{
    *this = BackupManifest();
    runFolder = QFileInfo(folder).absoluteFilePath();
    auto open = std::make_shared<OpenFolder>();
    QString systemError;
    if (!open->open(runFolder, &systemError) || !open->ownership(&m_folderOwnership, &systemError)) {
        *error = text("%1: not a run folder (%2)").arg(folder, systemError);
        return false;
    }
    const QString distrust = RunFolder::distrustOf(m_folderOwnership);
    if (!distrust.isEmpty()) {
        *error = text("%1: left alone: %2").arg(folder, distrust);
        return false;
    }
    m_folder = open;

    RunFolder info;
    if (info.readInfo(*open, m_folderOwnership)) {
        sequence = info.sequence;
        started = info.started;
    }
    QJsonArray files;
    const bool manifestRead = readManifest(&files);
    const bool journalRead = readJournal();
    if (!manifestRead && !journalRead) {
        *error = text("%1: not a run folder: %2; %3").arg(folder, manifestError, journalError);
        return false;
    }
    // A record made by someone else stops the whole run: whoever could put it there could change any other.
    if (!m_distrust.isEmpty()) {
        *error = text("%1: left alone: %2").arg(folder, m_distrust);
        return false;
    }
    if (finished.isValid())
        checkAgainstManifest(files);
    return true;
}

bool BackupManifest::readRecord(const QString& name, QByteArray* content, QString* error)
{
    FileSystemCalls::Ownership ownership;
    if (!m_folder->read(name, maxRecordBytes + 1, content, &ownership, error)) {
        *error = name + QLatin1String(": ") + *error;
        return false;
    }
    const QString distrust = RunFolder::distrustOf(m_folderOwnership, name, ownership);
    if (!distrust.isEmpty()) {
        m_distrust = distrust;
        *error = name + QLatin1String(": ") + distrust;
        return false;
    }
    if (content->size() <= maxRecordBytes)
        return true;
    *error = name + QLatin1String(": ") + text("too large");
    return false;
}

bool BackupManifest::readManifest(QJsonArray* files)
{
    QByteArray bytes;
    if (!readRecord(RunBackup::manifestName(), &bytes, &manifestError))
        return false;
    QJsonParseError parseError;
    const QJsonObject manifest = QJsonDocument::fromJson(bytes, &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        manifestError = RunBackup::manifestName() + QLatin1String(": ") + parseError.errorString();
        return false;
    }
    if (manifest.value(QStringLiteral("format")).toInt() != 1) {
        manifestError =
            RunBackup::manifestName() + QLatin1String(": ") + text("not a manifest this program knows");
        return false;
    }
    // Where run.json told nothing: a run of an earlier version, or one whose run.json is damaged.
    if (!started.isValid())
        started =
            QDateTime::fromString(manifest.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    if (sequence == 0)
        sequence = qint64(qBound(0.0, manifest.value(QStringLiteral("sequence")).toDouble(), 9e15));
    finished =
        QDateTime::fromString(manifest.value(QStringLiteral("finished")).toString(), Qt::ISODateWithMs);
    for (const QJsonValue& rule : manifest.value(QStringLiteral("rules")).toArray())
        rules << rule.toString();
    *files = manifest.value(QStringLiteral("files")).toArray();
    return true;
}

// A kill while a record was being written can leave that last record cut short: the file it names was not
// replaced yet (its record goes first), so it is passed over. Any other record that cannot be read is
// reported, under the path it names where that much can be read.
bool BackupManifest::readJournal()
{
    const QString name = RunBackup::journalName();
    QByteArray bytes;
    if (!readRecord(name, &bytes, &journalError))
        return false;
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last line end: empty, or the record cut short
    for (int i = 0; i < lines.size(); ++i) {
        QJsonParseError parseError;
        const QJsonDocument record = QJsonDocument::fromJson(lines.at(i), &parseError);
        BackupEntry entry;
        QString recordError = parseError.errorString();
        if (parseError.error == QJsonParseError::NoError && record.isObject() &&
            BackupEntry::fromJson(record.object(), &entry, &recordError)) {
            entries.append(entry);
            continue;
        }
        const QString path = record.object().value(QStringLiteral("path")).toString();
        const QString where = QStringLiteral("%1:%2").arg(name).arg(i + 1);
        unusable.append(notRecorded(path.isEmpty() ? runFolder + QLatin1Char('/') + where : path,
                                    where + QLatin1String(": ") + recordError));
    }
    return true;
}

// A journal record of path that cannot be used, which the manifest's takes the place of: its reason, as the
// start of the disagreement.
QString BackupManifest::takeUnusable(const QString& path)
{
    for (int i = 0; i < unusable.size(); ++i) {
        if (unusable.at(i).filePath == path)
            return unusable.takeAt(i).failure.detail + QLatin1String("; ");
    }
    return QString();
}

void BackupManifest::refuse(const QString& path, const QString& detail)
{
    unusable.append(notRecorded(path, detail));
}

// Both are written from the same records: the journal before each file is replaced, the manifest once the
// run is over. A file the manifest lists as rewritten has its record in both, alike.
void BackupManifest::checkAgainstManifest(const QJsonArray& files)
{
    QHash<QString, int> journalByBackup;
    for (int i = 0; i < entries.size(); ++i)
        journalByBackup.insert(entries.at(i).backup, i);
    QSet<QString> listedBackups;
    QSet<QString> listedPaths;
    QSet<int> refused;
    QVector<BackupEntry> manifestOnly;
    for (const QJsonValue& value : files) {
        const QJsonObject file = value.toObject();
        const QString path = file.value(QStringLiteral("path")).toString();
        listedPaths << path;
        const bool hasRecord = file.contains(QStringLiteral("backup"));
        BackupEntry entry;
        QString recordError;
        const bool usable = hasRecord && BackupEntry::fromJson(file, &entry, &recordError);
        if (hasRecord)
            listedBackups << file.value(QStringLiteral("backup")).toString();
        if (file.value(QStringLiteral("status")).toString() !=
            FileReport::statusKey(FileReport::Status::Rewritten))
            continue;
        const int inJournal = journalByBackup.value(file.value(QStringLiteral("backup")).toString(), -1);
        if (!hasRecord) {
            // Earlier versions listed a file named through a link by that name, with its record under the
            // file the link leads to.
            listedPaths << QFileInfo(path).canonicalFilePath();
            bool recorded = false;
            for (const BackupEntry& journalEntry : qAsConst(entries))
                recorded = recorded || journalEntry.path == path ||
                           journalEntry.path == QFileInfo(path).canonicalFilePath();
            if (!recorded)
                refuse(path, text("the manifest lists it as rewritten, but neither it nor the journal holds "
                                  "its record"));
        } else if (inJournal < 0 && usable) {
            manifestOnly.append(entry);
            disagreements.append(
                {entry.path,
                 takeUnusable(entry.path) + text("the journal has no record of it: the manifest's is used")});
        } else if (inJournal < 0) {
            // Where the journal's record of it cannot be used either, that one is reported already.
            const bool reported =
                std::any_of(unusable.cbegin(), unusable.cend(),
                            [&path](const FileReport& report) { return report.filePath == path; });
            if (!reported)
                refuse(path, text("the journal has no record of it, and the manifest's cannot be used: ") +
                                 recordError);
        } else if (!usable) {
            disagreements.append(
                {entries.at(inJournal).path,
                 text("the manifest's record cannot be used (%1): the journal's is used").arg(recordError)});
        } else if (entries.at(inJournal) != entry) {
            refused << inJournal;
            refuse(entries.at(inJournal).path, text("the journal and the manifest record it differently"));
        }
    }
    QVector<BackupEntry> kept;
    for (int i = 0; i < entries.size(); ++i) {
        const BackupEntry& entry = entries.at(i);
        if (refused.contains(i))
            continue;
        if (!listedBackups.contains(entry.backup) && !listedPaths.contains(entry.path))
            disagreements.append(
                {entry.path, text("the manifest does not list it: the journal's record is used")});
        kept.append(entry);
    }
    entries = kept + manifestOnly;
}

bool BackupManifest::readBackup(const BackupEntry& entry, QByteArray* content, QString* error) const
{
    // No more than the record says: a larger file is not the kept content anyway.
    return m_folder && m_folder->read(entry.backup, entry.size + 1, content, nullptr, error);
}

bool BackupManifest::openBackup(const BackupEntry& entry, QFile* file, QString* error) const
{
    return m_folder && m_folder->openFile(entry.backup, file, error);
}

bool BackupManifest::hasBackup(const BackupEntry& entry) const
{
    const QFileInfo backup(runFolder + QLatin1Char('/') + entry.backup);
    return backup.exists() || backup.isSymLink();
}

qint64 BackupManifest::keptBytes() const
{
    qint64 bytes = 0;
    for (const BackupEntry& entry : entries) {
        if (hasBackup(entry))
            bytes += entry.size;
    }
    return bytes;
}

int BackupManifest::keptFiles() const
{
    int files = 0;
    for (const BackupEntry& entry : entries)
        files += hasBackup(entry) ? 1 : 0;
    return files;
}
