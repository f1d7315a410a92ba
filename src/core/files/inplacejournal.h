#pragma once

#include "contentfacts.h"
#include "filesystemcalls.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

class QFileDevice;
class QLockFile;
struct RecoveryRecord;

// Keeps, for each in-place write, what the next start needs to put the file right should the process die
// during the write (a kill, a crash, a power cut): a copy of the old content and a RecoveryRecord, both on
// the disk before the first byte of the file is overwritten. They go once the file is whole again and on
// the disk; InterruptedWrites resolves those that stay.
//
// The folder is the user's alone (PrivateStorage::makeFolder: made 0700, or made so where the user's own
// and only readable by others; refused where another user owns or may write to it or to a folder on the
// way), and so are the files in it, 0600 whatever the mask. Each process
// names its files after a session of its own, which it holds locked while it lives, so that a start of the
// other front end meanwhile leaves them alone. Used from the workers' threads.
class InPlaceJournal
{
public:
    // What one begin() kept: the path its files share, without their endings.
    struct Entry
    {
        QString base;
    };

    explicit InPlaceJournal(QString folder);
    ~InPlaceJournal();
    InPlaceJournal(const InPlaceJournal&) = delete;
    InPlaceJournal& operator=(const InPlaceJournal&) = delete;

    // Keeps previous, the content of the file at path with identity, and the record of content about to
    // overwrite it. False with the reason where they cannot be kept (a full disk, no usable folder): the file
    // must not be written then.
    bool begin(const QString& path, const FileSystemCalls::Identity& identity, const QByteArray& previous,
               const QByteArray& content, Entry* entry, QString* error);
    // The same for contents not held: the old content is copied from the device (the file itself, from its
    // start, in blocks), both are recorded by their facts (content's with its blocks).
    bool begin(const QString& path, const FileSystemCalls::Identity& identity, QFileDevice& old,
               const ContentFacts& previous, const ContentFacts& content, Entry* entry, QString* error);
    // Where the writer makes the new content of a file it writes in place before it copies it over the file
    // (a ReplacementFile for this path: in the folder, no other user may read it): the folder made where
    // missing. Empty with the reason where there is none. What a killed process leaves there goes at the
    // next start.
    QString scratchTarget(QString* error);
    // The file holds its old or its new content, on the disk: what begin() kept goes.
    static void end(const Entry& entry);

    // The names in the folder: a session's lock "<session>.lock" and, for each write, "<session>-<number>"
    // followed by ".old" (the copy), ".record", or ".record.part" while the record is being written.
    static QString copyPath(const QString& base) { return base + QStringLiteral(".old"); }
    static QString recordPath(const QString& base) { return base + QStringLiteral(".record"); }
    static QString partPath(const QString& base) { return base + QStringLiteral(".record.part"); }
    static QString lockPath(const QString& folder, const QString& session)
    {
        return folder + QLatin1Char('/') + session + QStringLiteral(".lock");
    }
    static QString scratchName(const QString& session) { return session + QStringLiteral("-new"); }
    // The session a name of the folder belongs to; empty for a name that is none of the above.
    static QString sessionOf(const QString& fileName);

private:
    bool openSession(QString* error);
    bool keep(const RecoveryRecord& record, const std::function<QString(QFileDevice& copy)>& writeCopy,
              Entry* entry, QString* error);

    const QString m_folder;
    QMutex m_mutex;
    std::unique_ptr<QLockFile> m_lock;
    QString m_session;
    int m_written = 0;
};
