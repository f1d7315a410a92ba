#include "backuprestore.h"

#include "backupmanifest.h"
#include "contentchecksum.h"
#include "contentoutput.h"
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

bool holds(const ContentFacts& content, qint64 size, const QString& checksum)
{
    return content.size == size && content.checksumText() == checksum;
}

// The file as it is now, opened for reading without ever waiting: a pipe or a device put in the place of
// the rewritten file would hold the undo up for ever. What is not a regular file is refused.
ReplaceFailure openCurrent(const QString& path, QFile* file)
{
    FileSystemCalls::FileKind kind = FileSystemCalls::FileKind::Regular;
    QString error;
    const int handle = FileSystemCalls::openForReading(path, &kind, &error);
    if (handle < 0)
        return kind == FileSystemCalls::FileKind::Regular ? ReplaceFailure{Kind::NotOpened, error}
                                                          : ReplaceFailure::notRegular(kind);
    if (file->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    FileSystemCalls::closeHandle(handle);
    return {Kind::NotOpened, file->errorString()};
}

// The kept old content put back without being held: copied from its file into the new file in blocks.
FileWriter::Outcome putBackStreamed(const BackupEntry& entry, QFile& old, const ContentFacts& current,
                                    const FileSystemCalls::Identity& readAs)
{
    const FileWriter::Producer produce = [&](ContentOutput& out, ContentFacts* previous) {
        if (!old.seek(0))
            return false;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 read = old.read(block.data(), block.size()); read > 0;
             read = old.read(block.data(), block.size())) {
            if (!out.write(block.constData(), read))
                return false;
        }
        *previous = current;
        return old.error() == QFileDevice::NoError;
    };
    return FileWriter::replaceStreamed(entry.path, produce, readAs);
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
    QFile file;
    const ReplaceFailure notOpened = openCurrent(entry.path, &file);
    if (notOpened.isFailure())
        return failed(report, notOpened.kind, notOpened.detail);
    FileSystemCalls::Identity readAs;
    QString error;
    if (!FileSystemCalls::identityOf(file, &readAs, &error))
        return failed(report, Kind::NotRead, error);
    report.bytesBefore = readAs.size;
    // Large contents are compared and put back in blocks, never held.
    const bool streamed =
        readAs.size > SizeLimits::streamFromBytes || entry.size > SizeLimits::streamFromBytes;
    QByteArray current;
    ContentFacts currentFacts;
    if (streamed) {
        if (!ContentFacts::ofDevice(file, &currentFacts, &error))
            return failed(report, Kind::NotRead, error);
    } else {
        current = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return failed(report, Kind::NotRead, file.errorString());
        currentFacts = ContentFacts::of(current);
    }
    file.close();

    const bool holdsNew = holds(currentFacts, entry.newSize, entry.newChecksum);
    // The old content is kept before the new one takes its place, and its second name taken back where the
    // replacement then fails: a record without it is a file the run did not replace (it failed, or the run
    // was killed first), so there is nothing to take back.
    if (holds(currentFacts, entry.size, entry.oldChecksum) || (!holdsNew && !manifest.hasBackup(entry))) {
        report.status = FileReport::Status::Unchanged;
        return report;
    }
    if (!options.force && !holdsNew)
        return failed(report, Kind::ChangedSinceRun);
    QByteArray old;
    QFile oldFile;
    ContentFacts oldFacts;
    if (streamed ? !manifest.openBackup(entry, &oldFile, &error) : !manifest.readBackup(entry, &old, &error))
        return failed(report, Kind::BackupMissing, error);
    if (streamed && !ContentFacts::ofDevice(oldFile, &oldFacts, &error))
        return failed(report, Kind::BackupMissing, error);
    if (!holds(streamed ? oldFacts : ContentFacts::of(old), entry.size, entry.oldChecksum))
        return failed(report, Kind::BackupDamaged);
    if (options.dryRun)
        return report;

    // Once more right before the write: the look above was made before the whole file was read.
    link = FileSystemCalls::linkOnPath(entry.path);
    if (!link.isEmpty())
        return failed(report, Kind::LinkOnPath, link);
    const FileWriter::Outcome outcome = streamed
                                            ? putBackStreamed(entry, oldFile, currentFacts, readAs)
                                            : FileWriter::replaceContent(entry.path, old, current, readAs);
    const ReplaceFailure failure = outcome.status == FileWriter::Outcome::NotProduced
                                       ? ReplaceFailure{Kind::BackupMissing, oldFile.errorString()}
                                       : ReplaceFailure::of(outcome);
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
