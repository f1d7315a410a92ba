#pragma once

#include <QJsonObject>
#include <QString>

// One file of a run that keeps backups: enough to tell later whether the file still holds what the run wrote,
// and to put its old content back. Written to the run's journal before the file is replaced.
struct BackupEntry
{
    QString path;        // absolute: the file itself, as the run wrote it
    qint64 size = -1;    // of the old content
    qint64 modified = 0; // of the old content, milliseconds since 1970
    QString oldChecksum; // ContentChecksum of the old content
    qint64 newSize = -1;
    QString newChecksum;
    QString backup;      // the old content's file name in the run folder
    bool copied = false; // a copy, rather than the old file itself under a second name

    // False where the run wrote the content back as it was: an undo has nothing to put back.
    bool changesContent() const { return newSize != size || newChecksum != oldChecksum; }

    bool operator==(const BackupEntry& other) const;
    bool operator!=(const BackupEntry& other) const { return !(*this == other); }

    QJsonObject toJson() const;
    // False with the reason where a field is missing or of the wrong kind, the path is not absolute and
    // clean, or the backup is not a plain name within the run folder.
    static bool fromJson(const QJsonObject& object, BackupEntry* entry, QString* error);
};
