#pragma once

#include "contentfacts.h"
#include "filesystemcalls.h"

#include <QByteArray>
#include <QString>

// What the writer asks of whoever keeps a file's old content so that a run can be taken back (the backup
// layer's RunBackup). The writer knows nothing of how or where the content is kept; it only calls these at
// the right moments and leaves a file unwritten where its old content cannot be kept. Called from the
// workers' threads.
class OldContentKeeper
{
public:
    enum class Moment
    {
        AtReplacement, // the old file is about to be replaced by a new one: keep() follows right before that
        InPlaceWrite,  // the file is about to be overwritten in place: the content must be kept now
    };

    virtual ~OldContentKeeper() = default;

    // Records the file (previous: its content as read with identity readAs; content: what the writer is
    // about to put in its place) and, for an in-place write, keeps previous now. Sets *ticket for keep() and
    // drop(). False with the reason where that cannot be done: the file must not be written then.
    virtual bool prepare(const QString& path, const FileSystemCalls::Identity& readAs,
                         const FileSystemCalls::Ownership& ownership, const QByteArray& previous,
                         const QByteArray& content, Moment moment, int* ticket, QString* error) = 0;
    // Right before the replacement.
    virtual bool keep(int ticket, const FileSystemCalls::Ownership& ownership, const QByteArray& previous,
                      QString* error) = 0;
    // The file was left with its old content after prepare(): what was kept of it goes again.
    virtual void drop(int ticket) = 0;

    // The same two for contents the writer does not hold (files of any size): the old content is the file
    // at path as it is still (read in blocks where it is to be copied), both contents known by their facts.
    virtual bool prepareFromFile(const QString& path, const FileSystemCalls::Identity& readAs,
                                 const FileSystemCalls::Ownership& ownership, const ContentFacts& previous,
                                 const ContentFacts& content, Moment moment, int* ticket, QString* error) = 0;
    virtual bool keepFromFile(int ticket, const FileSystemCalls::Ownership& ownership, QString* error) = 0;
};
