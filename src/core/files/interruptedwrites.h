#pragma once

#include <QString>
#include <QVector>

// In-place writes that an earlier process left cut off (killed, crashed, or a power cut), found where
// InPlaceJournal kept their records and put right: each front end resolves them as it starts, before it
// touches any file, and tells the user what it found.
namespace InterruptedWrites {

struct Found
{
    enum class Kind
    {
        WasNew,       // the write had ended: the file holds its new content; nothing to do
        WasOld,       // the write had not begun: the file holds its old content; nothing to do
        PutBack,      // the file held part old, part new content: its old content is back
        NotPutBack,   // as PutBack, but the old content could not be written (detail); tried again next start
        Changed,      // the file was changed otherwise since, or replaced: left as it is
        Missing,      // the file is gone
        Damaged,      // the record or its copy of the old content cannot be used: the file is not touched
        FolderRefused // the folder cannot be the user's alone (detail): nothing in it is used
    };

    Kind kind = Kind::WasNew;
    QString path;   // the file written in place; for FolderRefused the folder; empty where not known
    QString copy;   // where the old content is kept now (for Damaged: the folder of the record and its copy)
    QString detail; // the system's words where it gave any

    // Whether the user has to know: anything but a write that had ended or not begun.
    bool needsTelling() const { return kind != Kind::WasNew && kind != Kind::WasOld; }
};

// The folder both front ends keep the records in: one per user, in the user's application data
// ($XDG_DATA_HOME/darvio/recovery, %LOCALAPPDATA%\darvio\recovery), or the one DARVIO_RECOVERY_DIR names.
QString standardFolder();

// Resolves every record in folder of a process that no longer runs. The folder is first kept for the user
// alone (PrivateStorage::claimFolder), or refused. A copy that must stay (the file changed
// or gone, a damaged record) is moved to the folder's "kept" subfolder, where it stays for the user; a
// record whose file could not be put back stays where it is for the next start.
QVector<Found> resolve(const QString& folder);

} // namespace InterruptedWrites
