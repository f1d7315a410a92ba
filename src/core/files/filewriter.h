#pragma once

#include "contentfacts.h"
#include "filesystemcalls.h"

#include <QByteArray>
#include <QString>

#include <functional>

class ContentOutput;
class QFileDevice;
class OldContentKeeper;

// Puts new content into an existing file so that a failure at any point leaves the old content whole, and so
// that the file stays the same file to everyone: owner, group, mode bits and extended attributes (ACLs and
// security labels) are kept, and on Windows what the system keeps with a file's name. The content goes to a
// new file in the same folder that takes the file's place in one step (without waiting for the disk first;
// see filewriter.cpp). Where that new file could not be given everything the old one had, where the folder
// allows no new file, and for a file with several hard links (which must all see the new content), the file
// is overwritten in place; should that fail part-way, the old content is written back. Should the process
// die during an in-place write, what the next start needs to put the file right is kept first (see
// setRecoveryFolder). During an in-place write no other program writes the file unseen where the system can
// tell (SoleWriter): one that asks to gets the old content back first and writes on that, the file counted as
// changed by it; one that has the file open already keeps it from being written in place.
//
// The file must still be the version the content was made from: if another program changed it since it was
// read, nothing is written and the other program's version stays.
//
// With a keeper, the old content is kept before the new one takes its place (see OldContentKeeper); where
// it cannot be kept, the file is not written.
namespace FileWriter {

struct Outcome
{
    enum Status
    {
        Written,
        NotOpened,   // the file could not be opened for writing, or to be written in place it is open in
                     // another program; it is unchanged
        Changed,     // another program changed the file since it was read (or asked to write it during an
                     // in-place write, which put the old content back first); it is left as that program
                     // left it
        Failed,      // writing failed; detail says whether the old content is whole
        NotKept,     // the old content could not be backed up; the file is unchanged
        NotProduced, // the producer of a streamed content gave up for a reason of its own; the file is
                     // unchanged
    };
    Status status = Written;
    QString detail;
};

// Writes all of content to file. Empty on success, else what went wrong, in the system's words also where
// the disk filled up part-way.
QString writeAll(QFileDevice& file, const QByteArray& content);
QString writeAll(QFileDevice& file, const char* data, qint64 size);
// Every byte of from, read from its start in blocks, written to to where it stands. Empty on success, else
// what went wrong.
QString copyAll(QFileDevice& from, QFileDevice& to);

// Where in-place writes keep, before their first byte, what the next start needs should the process die
// during one (InPlaceJournal): set by the front ends as they start, once InterruptedWrites has resolved what
// an earlier process left there. A folder that cannot be used makes every in-place write fail with the
// reason, the file unchanged. Until it is set, and after clearRecoveryFolder(), in-place writes keep nothing.
void setRecoveryFolder(const QString& folder);
void clearRecoveryFolder();

// path names the file itself, not a symbolic link to it. previous is the content read from the file when it
// had the identity readAs.
Outcome replaceContent(const QString& path, const QByteArray& content, const QByteArray& previous,
                       const FileSystemCalls::Identity& readAs, OldContentKeeper* keeper = nullptr);
// The same for a file the caller read through a handle it opened for reading and writing (openForRewrite),
// with readOwnership what that open found: neither it nor whether the file may be written is asked again.
// The last look before the replacement still makes sure the file is the one read.
Outcome replaceContent(const QString& path, const QByteArray& content, const QByteArray& previous,
                       const FileSystemCalls::Identity& readAs,
                       const FileSystemCalls::Ownership& readOwnership, OldContentKeeper* keeper = nullptr);

// Writes the new content into out while it reads the old one from the file, and sets *previous to the facts
// of the old content it read (which the last look before the replacement makes sure are still the file's).
// False where it gives up: for a failed write where out.error() says so, else for a reason of its own.
using Producer = std::function<bool(ContentOutput& out, ContentFacts* previous)>;

// The same as replaceContent for a content of any size, never held whole: produced straight into the new
// file, the old content read from the file itself wherever it is needed. Written in place, the new content
// is made in a file of its own first (in the recovery folder where one is set) and then copied over the
// file, the old content copied aside first and back should the copy fail.
Outcome replaceStreamed(const QString& path, const Producer& produce, const FileSystemCalls::Identity& readAs,
                        OldContentKeeper* keeper = nullptr);
// As replaceContent with readOwnership.
Outcome replaceStreamed(const QString& path, const Producer& produce, const FileSystemCalls::Identity& readAs,
                        const FileSystemCalls::Ownership& readOwnership, OldContentKeeper* keeper = nullptr);

} // namespace FileWriter
