#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

class QFile;

// The few file-system calls Qt has no answer for, each with its Windows and Unix sides next to each other.
// Handles are those of QFileDevice::handle(). Every error text comes from the system in a form that does not
// depend on the encoding chosen for the files.
namespace FileSystemCalls {

// What tells one version of a file from another: which file it is, its size and when its content (or, where
// the system tracks it, anything about it) last changed.
struct Identity
{
    quint64 device = 0;
    quint64 node = 0;
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds, or the system's own unit
    qint64 changed = 0;  // status change time where the system has one, else 0

    bool operator==(const Identity& other) const
    {
        return device == other.device && node == other.node && size == other.size &&
               modified == other.modified && changed == other.changed;
    }
    bool operator!=(const Identity& other) const { return !(*this == other); }
};

// What a path leads to. Only a regular file is rewritten: the others hold no content of their own that could
// be read whole and put back (a device, a pipe), or are no file at all.
enum class FileKind
{
    Regular,
    Directory,
    CharacterDevice,
    BlockDevice,
    Pipe,
    Socket,
    Other,
};

// Owner, group, mode bits and number of names of a file, where the system has them.
struct Ownership
{
    uint owner = 0;
    uint group = 0;
    uint mode = 0; // permission bits with setuid, setgid and sticky
    quint64 links = 1;
    // Windows' read-only attribute, which a file put in its place would not take over: such a file is written
    // in place where this process may write it at all.
    bool readOnly = false;
};

// The identity of an open file, or of the file a path names (following links). False with the system's
// error text when it cannot be told.
bool identityOf(const QFile& openFile, Identity* identity, QString* error);
bool identityOf(const QString& path, Identity* identity, QString* error);

// Both in one look-up.
bool statusOf(const QString& path, Identity* identity, Ownership* ownership, QString* error);

// A new file in folder, for reading and writing, that has no name until nameUnnamedFile gives it one, so
// that nothing is left behind should the program die first. -1 where the system or the folder's file system
// has no such files.
// It gets the permission bits of mode (less those of the process's mask), so that a file made to take the
// place of one with those bits mostly needs no change of them.
int openUnnamedFile(const QString& folder, uint mode = 0600);
bool nameUnnamedFile(int handle, const QString& path, QString* error);

// Give the open file the owner and group, then the mode bits, then every extended attribute (ACLs and
// security labels among them) of the file at `from`. False where any of it cannot be carried over, for
// example another user's file written by a user who may not give files away. Nothing to do on Windows,
// where replaceFile keeps them.
bool copyOwner(const Ownership& from, int toHandle, QString* error);
bool copyMode(const Ownership& from, int toHandle, QString* error);
bool copyExtendedAttributes(const QString& from, int toHandle, QString* error);
// The same for a file whose owner, group and mode bits are known to be `now` (ownershipOf): only what differs
// is set, and the mode bits are looked at again only where one the system may drop silently is set. For
// copyExtendedAttributes, *changed tells whether the file got or lost any attribute (an ACL among them
// changes the mode bits).
bool copyOwner(const Ownership& from, const Ownership& now, int toHandle, QString* error);
bool copyMode(const Ownership& from, const Ownership& now, int toHandle, QString* error);
bool copyExtendedAttributes(const QString& from, int toHandle, bool* changed, QString* error);

// Puts the file `replacement` in the place of `target` in one step. On Windows the target's attributes,
// ACL, creation time and alternate data streams stay with the name.
bool replaceFile(const QString& replacement, const QString& target, QString* error);

// A folder only its owner may enter (0700; on Windows it takes its parent's access list). False where it
// already exists or cannot be made.
bool makePrivateFolder(const QString& path, QString* error);

// A second name for the file `existing` (not following a link), in the same file system.
bool linkFile(const QString& existing, const QString& link, QString* error);

// Opens a regular file for reading, refusing a symbolic link (or, on Windows, any reparse point) in its
// place. -1 with the system's error text otherwise; the handle is for QFile::open(int, ...), which then owns
// it.
int openRegularNoFollow(const QString& path, QString* error);

// Waits until everything written to the open file is on the disk (fsync; FlushFileBuffers on Windows).
bool flushFile(const QFile& openFile, QString* error);
// Waits until the names in the folder are on the disk, such as that of a folder just made in it. Nothing to
// do on Windows, whose file systems log every change of a folder before it is made.
bool flushFolder(const QString& path, QString* error);
// Renames a file within its folder and waits until the new name is on the disk (the folder is flushed; on
// Windows the move is written through). A file of that name is replaced.
bool renameDurably(const QString& from, const QString& to, QString* error);
// How long one name in a folder, and a whole path, may be where the system takes them: bytes of the encoded
// name on Unix, UTF-16 units on Windows (where the path is that of the calls without the long-path prefix).
struct NameLimits
{
    int name = 255;
    int path = 4095;
};
NameLimits nameLimitsOf(const QString& folder);
// A name's or a path's length in the unit of NameLimits.
int nativeLength(const QString& name);
// name without characters at its end until it is at most room long in that unit.
QString cutToLength(QString name, int room);

// A file or folder (after following a link) that Qt's listing of its folder gives no path to open: its name
// is not valid in the encoding of file names, which Qt leaves out of a listing or turns into text that names
// no file, or the path to it is longer than the system's calls take.
struct UnreachableEntry
{
    QByteArray name; // as the system keeps it
    bool isFolder = false;
    bool nameIsText = true; // false: not valid in the encoding of file names
};
// Such entries of folder: none on Windows, whose names are text and whose long paths Qt reaches. False with
// the system's error text where the folder cannot be listed.
bool unreachableEntries(const QString& folder, QVector<UnreachableEntry>* entries, QString* error);

// Opens the file at path (following links) for reading and writing, as a file to be rewritten, without ever
// waiting for another program: a pipe without a writer, a terminal or a device that blocks never holds the
// caller up. Whether it is a regular file is decided on the opened handle; on Unix it is also looked at just
// before, so that a device is never opened at all (opening one can act on it). Returns a handle for
// QFile::open(int, ...), which then owns it; -1 when it cannot be opened, with *kind what the path leads to
// where that is not a regular file, else *kind Regular and the system's error text.
int openForRewrite(const QString& path, FileKind* kind, QString* error);
// The same, with the identity and ownership of the file opened, from the look that decided it is a regular
// file: the caller needs to ask neither again.
int openForRewrite(const QString& path, FileKind* kind, Identity* identity, Ownership* ownership,
                   QString* error);
// The same for reading only, for a file that is read and not written here (a rule file; a rewritten file
// that an undo compares with what the run wrote), under the same terms: never waits, a regular file or none.
int openForReading(const QString& path, FileKind* kind, QString* error);

// A handle that keeps the file at path (following links) from being freed, for nothing else: a file
// replaced while it is held is freed when the handle is closed (closeHandle), not within the replacement.
// Linux only, on the local file systems that free a file then (ext4, XFS, Btrfs, F2FS, tmpfs, overlayfs);
// -1 elsewhere, on Windows (where a file held open could not be replaced), and where it cannot be had.
int holdOpen(const QString& path);

// Closes a handle of openForRewrite (or openUnnamedFile, or holdOpen) that no QFile took.
void closeHandle(int handle);

// Writes all of data to a handle no QFile took, where it stands; false with the system's error text.
bool writeHandle(int handle, const char* data, qint64 size, QString* error);

// A folder held open for reading files in it by name (openRegularIn), opened without following a link (on
// Windows: any reparse point), so that what is read is this folder's whatever is renamed around it later. On
// Windows it cannot be renamed or removed while open. -1 with the system's text where it cannot be opened or
// is no folder; closeFolder() ends it.
qintptr openFolderNoFollow(const QString& path, QString* error);
void closeFolder(qintptr folder);

// As openRegularNoFollow, for the file `name` in an open folder (folderPath: the path it was opened by, which
// Windows uses, where the open folder cannot be moved).
int openRegularIn(qintptr folder, const QString& folderPath, const QString& name, QString* error);

// Owner and mode bits of an open folder (from openFolderNoFollow) or file (a descriptor). Windows has access
// lists instead, which a folder made by makePrivateFolder takes from its parent: there the owner is given as
// currentUser() and the mode as 0700, so nothing is told apart.
bool ownershipOf(qintptr handle, Ownership* ownership, QString* error);

// The user this process acts for (its effective user id; 0 on Windows, see ownershipOf).
uint currentUser();

// Whether the path itself is a symbolic link (on Windows: any reparse point, a junction among them), not
// looking at what it leads to. False where it does not exist.
bool isLink(const QString& path);

// The first link (as isLink) on path, from the file itself up to the root; empty where there is none.
QString linkOnPath(const QString& path);

// Identity::modified as milliseconds since 1970.
qint64 millisecondsSinceEpoch(qint64 modified);

// The system's text for an error code of its own (errno, or GetLastError() on Windows).
QString errorText(int code);

} // namespace FileSystemCalls
