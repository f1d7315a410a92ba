#include "backupmanifest.h"

#include "filesystemcalls.h"
#include "runbackup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("darvio", source);
}

// The manifest and journal are small; a larger one is not the run's.
constexpr qint64 maxRecordBytes = 512 * 1024 * 1024;

bool readNoFollow(const QString& path, QByteArray* content, QString* error)
{
    const int handle = FileSystemCalls::openRegularNoFollow(path, error);
    if (handle < 0)
        return false;
    QFile file;
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        return false;
    }
    if (file.size() > maxRecordBytes) {
        *error = text("too large");
        return false;
    }
    *content = file.readAll();
    if (file.error() == QFileDevice::NoError)
        return true;
    *error = file.errorString();
    return false;
}

} // namespace

QStringList BackupManifest::runFolders(const QString& folder)
{
    static const QRegularExpression runName(QStringLiteral("^\\d{8}-\\d{6}-\\d{3}(-\\d+)?$"));
    QStringList folders;
    const QFileInfoList found =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : found) {
        if (runName.match(info.fileName()).hasMatch())
            folders << info.absoluteFilePath();
    }
    return folders;
}

bool BackupManifest::load(const QString& folder, QString* error)
{
    runFolder = QFileInfo(folder).absoluteFilePath();
    const QString manifestPath = runFolder + QLatin1Char('/') + RunBackup::manifestName();
    QByteArray bytes;
    QString systemError;
    if (!readNoFollow(manifestPath, &bytes, &systemError)) {
        *error = text("%1: not a run folder (%2)").arg(folder, systemError);
        return false;
    }
    const QJsonObject manifest = QJsonDocument::fromJson(bytes).object();
    if (manifest.value(QStringLiteral("format")).toInt() != 1) {
        *error = text("%1: not a manifest this program knows").arg(manifestPath);
        return false;
    }
    started = QDateTime::fromString(manifest.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    finished =
        QDateTime::fromString(manifest.value(QStringLiteral("finished")).toString(), Qt::ISODateWithMs);
    rules.clear();
    for (const QJsonValue& rule : manifest.value(QStringLiteral("rules")).toArray())
        rules << rule.toString();
    return readJournal(error);
}

// A kill while a record was being written can leave that last record cut short; the file it names was not
// replaced yet, so it is skipped. Any other record that cannot be read stops the whole undo.
bool BackupManifest::readJournal(QString* error)
{
    const QString journalPath = runFolder + QLatin1Char('/') + RunBackup::journalName();
    QByteArray bytes;
    QString systemError;
    if (!readNoFollow(journalPath, &bytes, &systemError)) {
        *error = journalPath + QLatin1String(": ") + systemError;
        return false;
    }
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last line end: empty, or the record cut short
    entries.clear();
    for (int i = 0; i < lines.size(); ++i) {
        QJsonParseError parseError;
        const QJsonDocument record = QJsonDocument::fromJson(lines.at(i), &parseError);
        BackupEntry entry;
        QString recordError = parseError.errorString();
        if (parseError.error != QJsonParseError::NoError || !record.isObject() ||
            !BackupEntry::fromJson(record.object(), &entry, &recordError)) {
            *error = QStringLiteral("%1:%2: ").arg(journalPath).arg(i + 1) + recordError;
            return false;
        }
        entries.append(entry);
    }
    return true;
}

bool BackupManifest::readBackup(const BackupEntry& entry, QByteArray* content, QString* error) const
{
    const int handle =
        FileSystemCalls::openRegularNoFollow(runFolder + QLatin1Char('/') + entry.backup, error);
    if (handle < 0)
        return false;
    QFile file;
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        return false;
    }
    // No more than the record says: a larger file is not the kept content anyway.
    *content = file.read(entry.size + 1);
    if (file.error() == QFileDevice::NoError)
        return true;
    *error = file.errorString();
    return false;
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
