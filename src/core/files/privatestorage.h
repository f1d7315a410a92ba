#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

// Where the program keeps what holds a user's content (old contents kept for undo and for recovery, their
// records, the window's notes): folders only the user may enter and files only the user may read, whatever
// the process's mask, reached through no folder another user could change.
//
// A folder on the way that another user owns, or may write to, lets that user put a folder of his own (or a
// link to one) in the place of the next one at any moment, and so take what is written there. Safe is a
// folder (or link) of the user or of the system's administrator that no one else may write to, or only
// under the sticky bit (/tmp), where no one may rename or remove what is not his own. The write permission of
// the user's private group (the user's own primary group, named after the user, with no other member) lets
// no one else in.
//
// On Windows a new folder takes its parent's access list, and a folder under the user's profile is the
// user's: the way is not looked at, and folders and files are private by their access lists.
namespace PrivateStorage {

// Whether every folder and link on the way to path is safe, path itself included where it exists; the rest
// of the way, missing, is for this program to make. False with the reason, naming the folder or link.
bool checkWay(const QString& path, QString* error);

// The same, then every missing folder on the way made, each only its owner may enter (0700): path is a
// folder afterwards.
bool makeWay(const QString& path, QString* error);

// An existing folder kept for the user alone: it must be the user's own, no link, and writable by no one
// else (what is in it could be another user's otherwise); one that others may only read or enter is made
// private (0700). False with the reason where it is refused.
bool claimFolder(const QString& path, QString* error);

// makeWay and claimFolder in one: the folder the user's alone, made where missing.
bool makeFolder(const QString& path, QString* error);

// A new file at path, none there before and no link followed, that only its owner may read and write from
// the start (0600 whatever the mask), opened with mode into file. file may know no name of its own: the
// caller names it by path.
bool createFile(const QString& path, QFile* file, QIODevice::OpenMode mode, QString* error);

// bytes as the whole content of the file at path, in one step: written to a new private file beside it,
// flushed, and renamed over it. A full disk or a kill leaves the last whole version. False with the
// reason; nothing is left behind then.
bool saveFile(const QString& path, const QByteArray& bytes, QString* error);

} // namespace PrivateStorage
