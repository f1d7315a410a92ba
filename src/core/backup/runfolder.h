#pragma once

#include "filesystemcalls.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

class OpenFolder;

// A run folder in a backup folder as found, before its records are read: whether it can be trusted, and when
// its run was made.
//
// Trusted is a folder of the user this process runs as that no other user may write to: in a backup folder
// others share, anyone could have made the rest, with records that name any file and contents to put there.
//
// Runs are ordered by the number each run gave itself when it was made (one more than any run it found in
// the backup folder, kept in the run's run.json), then by the moment it started (kept with its offset from
// UTC), then by name. The names, local times, would put a run made before the clock or the time zone was
// changed after one made later. Runs of versions that kept no such number count as older than every run
// that did, and come in the order of their names.
class RunFolder
{
public:
    static QString infoName() { return QStringLiteral("run.json"); }

    // Every folder in backupFolder named as a run (not a link), oldest run first, the untrusted among them.
    static QVector<RunFolder> in(const QString& backupFolder);
    // The trusted ones alone, oldest first.
    static QVector<RunFolder> trustedIn(const QString& backupFolder);

    // Why a run folder with this owner and mode is not to be trusted; empty where it is.
    static QString distrustOf(const FileSystemCalls::Ownership& folder);
    // The same for a record in such a folder (name: its file name): another user's is not trusted, nor one
    // others may write to where they may enter the folder.
    static QString distrustOf(const FileSystemCalls::Ownership& folder, const QString& name,
                              const FileSystemCalls::Ownership& record);

    // What run.json holds, for a run numbered sequence that started at started.
    static QJsonObject info(qint64 sequence, const QDateTime& started);
    // Reads run.json of an open, trusted run folder into sequence and started; false where it has none
    // that can be used (a run of an earlier version).
    bool readInfo(const OpenFolder& folder, const FileSystemCalls::Ownership& folderOwnership);

    bool isTrusted() const { return distrust.isEmpty(); }
    bool operator<(const RunFolder& other) const;

    QString path;        // absolute
    QString distrust;    // why it is not trusted; empty where it is
    qint64 sequence = 0; // 0: not known (a run of an earlier version)
    QDateTime started;   // from run.json, else the folder's name read as local time
};
