#include "backuprestore.h"

#include "backupmanifest.h"
#include "contentchecksum.h"
#include "filesystemcalls.h"
#include "filewriter.h"
#include "sizelimits.h"

#include <QFile>
#include <QFileInfo>

namespace {

using Kind = ReplaceFailure::Kind;

FileReport failed(FileReport report, Kind kind, const QString& detail = QString())
{
    report.status = FileReport::Status::Failed;
    report.failure = {kind, detail};
    return report;
}

bool holds(const QByteArray& content, qint64 size, const QString& checksum)
{
    return content.size() == size && ContentChecksum::of(content) == checksum;
}

} // namespace

namespace BackupRestore {

FileReport restore(const BackupManifest& manifest, const BackupEntry& entry, const Options& options)
{
    FileReport report;
    report.filePath = entry.path;
    report.status = FileReport::Status::Rewritten;
    report.bytesAfter = entry.size;

    // The run wrote the file itself; a link now in its place, or in place of a folder above it, leads
    // somewhere the run did not write.
    QString link = FileSystemCalls::linkOnPath(entry.path);
    if (!link.isEmpty())
        return failed(report, Kind::LinkOnPath, link);
    if (!QFileInfo::exists(entry.path))
        return failed(report, Kind::Missing);
    QFile file(entry.path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(report, Kind::NotOpened, file.errorString());
    FileSystemCalls::Identity readAs;
    QString error;
    if (!FileSystemCalls::identityOf(file, &readAs, &error))
        return failed(report, Kind::NotRead, error);
    report.bytesBefore = readAs.size;
    if (readAs.size > SizeLimits::maxFileBytes)
        return failed(report, Kind::ChangedSinceRun);
    const QByteArray current = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(report, Kind::NotRead, file.errorString());
    file.close();

    const bool holdsNew = holds(current, entry.newSize, entry.newChecksum);
    // The old content is kept before the new one takes its place, and its second name taken back where the
    // replacement then fails: a record without it is a file the run did not replace (it failed, or the run
    // was killed first), so there is nothing to take back.
    if (holds(current, entry.size, entry.oldChecksum) || (!holdsNew && !manifest.hasBackup(entry))) {
        report.status = FileReport::Status::Unchanged;
        return report;
    }
    if (!options.force && !holdsNew)
        return failed(report, Kind::ChangedSinceRun);
    QByteArray old;
    if (!manifest.readBackup(entry, &old, &error))
        return failed(report, Kind::BackupMissing, error);
    if (!holds(old, entry.size, entry.oldChecksum))
        return failed(report, Kind::BackupDamaged);
    if (options.dryRun)
        return report;

    // Once more right before the write: the look above was made before the whole file was read.
    link = FileSystemCalls::linkOnPath(entry.path);
    if (!link.isEmpty())
        return failed(report, Kind::LinkOnPath, link);
    const ReplaceFailure failure =
        ReplaceFailure::of(FileWriter::replaceContent(entry.path, old, current, readAs));
    return failure.isFailure() ? failed(report, failure.kind, failure.detail) : report;
}

QVector<FileReport> undo(const BackupManifest& manifest, const Options& options,
                         const std::function<void(int, int)>& progress)
{
    QVector<FileReport> reports;
    const int total = manifest.entries.size();
    for (int i = total - 1; i >= 0; --i) {
        reports.append(restore(manifest, manifest.entries.at(i), options));
        if (progress)
            progress(total - i, total);
    }
    return reports + manifest.unusable;
}

} // namespace BackupRestore
