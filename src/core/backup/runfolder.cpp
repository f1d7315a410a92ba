/*
 * Scans a backup folder for run folders, judges each by its owner and mode, and sorts them oldest
 * first. The scan first dates a run from its folder name, and only a folder that passes the
 * ownership check has its run.json read, which then replaces that date and supplies the number.
 * Untrusted folders stay in the full list with a reason, and the trusted list is filtered from it.
 */
#include "runfolder.h"

#include "openfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("darvio", source);
}

const QLatin1String sequenceKey("sequence");
const QLatin1String startedKey("started");

// Run folders are named by the local time their run started, with a number added where two started in the
// same millisecond.
QDateTime timeOfName(const QString& name)
{
    // The first 19 characters are the time stamp, so "20240131-235959-123-2" is read without its
    // "-2". Digits that form no real date give an invalid time.
    return QDateTime::fromString(name.left(19), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

QString octal(uint mode)
{
    // Padded to four octal digits: rwxrwxr-x shows as 0775.
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

} // namespace

QVector<RunFolder> RunFolder::in(const QString& backupFolder)
{
    static const QRegularExpression runName(QStringLiteral("^\\d{8}-\\d{6}-\\d{3}(-\\d+)?$"));
    QVector<RunFolder> runs;
    const QFileInfoList found =
        QDir(backupFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : found) {
        if (!runName.match(info.fileName()).hasMatch())
            continue;
        RunFolder run;
        run.path = info.absoluteFilePath();
        run.started = timeOfName(info.fileName());
        OpenFolder folder;
        FileSystemCalls::Ownership ownership;
        QString error;
        // A folder that cannot be opened or examined stays in the list, with the failure message
        // as its reason for distrust.
        if (!folder.open(run.path, &error) || !folder.ownership(&ownership, &error))
            run.distrust = error;
        else
            run.distrust = distrustOf(ownership);
        // The result can be ignored: on failure readInfo() leaves sequence at 0 and started as the
        // name gave it.
        if (run.isTrusted())
            run.readInfo(folder, ownership);
        runs.append(run);
    }
    // Untrusted runs still have sequence 0, so they come before every numbered one.
    std::stable_sort(runs.begin(), runs.end());
    return runs;
}

QVector<RunFolder> RunFolder::trustedIn(const QString& backupFolder)
{
    QVector<RunFolder> runs = in(backupFolder);
    runs.erase(
        std::remove_if(runs.begin(), runs.end(), [](const RunFolder& run) { return !run.isTrusted(); }),
        runs.end());
    return runs;
}

QString RunFolder::distrustOf(const FileSystemCalls::Ownership& folder)
{
    if (folder.owner != FileSystemCalls::currentUser())
        return text("owned by another user (user id %1)").arg(folder.owner);
    // 0022 is the write bit of group and others: 0755 passes, 0775 does not.
    if ((folder.mode & 0022) != 0)
        return text("other users may write to it (mode %1)").arg(octal(folder.mode));
    return QString();
}

// A record's owner must match whatever the folder's mode is. Its write bits count only if group or
// others can enter the folder: a 0664 record passes in a 0700 folder and is refused in a 0755 one.
QString RunFolder::distrustOf(const FileSystemCalls::Ownership& folder, const QString& name,
                              const FileSystemCalls::Ownership& record)
{
    if (record.owner != FileSystemCalls::currentUser())
        return text("its %1 is owned by another user (user id %2)").arg(name).arg(record.owner);
    // Only where they may enter the folder: the run folders made so far are private whatever the mask the
    // files in them were made with.
    if ((folder.mode & 0011) != 0 && (record.mode & 0022) != 0)
        return text("other users may write to its %1 (mode %2)").arg(name, octal(record.mode));
    return QString();
}

QJsonObject RunFolder::info(qint64 sequence, const QDateTime& started)
{
    // The fixed offset makes the text carry it; a plain local time would be written without one.
    return QJsonObject{
        {sequenceKey, double(sequence)},
        {startedKey, started.toOffsetFromUtc(started.offsetFromUtc()).toString(Qt::ISODateWithMs)},
    };
}

bool RunFolder::readInfo(const OpenFolder& folder, const FileSystemCalls::Ownership& folderOwnership)
{
    QByteArray bytes;
    FileSystemCalls::Ownership ownership;
    QString error;
    if (!folder.read(infoName(), 64 * 1024, &bytes, &ownership, &error) ||
        !distrustOf(folderOwnership, infoName(), ownership).isEmpty())
        return false;
    const QJsonObject info = QJsonDocument::fromJson(bytes).object();
    const double sequence = info.value(sequenceKey).toDouble();
    const QDateTime started = QDateTime::fromString(info.value(startedKey).toString(), Qt::ISODateWithMs);
    // A missing number reads as 0 and is refused here. Below 9e15 a double holds every whole
    // number exactly, so the cast loses nothing of a number info() wrote. Both members are set
    // only after this check.
    if (!(sequence >= 1 && sequence < 9e15) || !started.isValid())
        return false;
    this->sequence = qint64(sequence);
    this->started = started;
    return true;
}

bool RunFolder::operator<(const RunFolder& other) const
{
    if (sequence != other.sequence)
        return sequence < other.sequence;
    if (started != other.started)
        return started < other.started;
    return path < other.path;
}
