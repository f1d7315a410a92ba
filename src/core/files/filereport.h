#pragma once

#include "replacefailure.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

// What a replace run did with one file.
struct FileReport
{
    enum class Status
    {
        Rewritten, // in a dry run: would have been
        Unchanged, // left as it was on purpose (no rule matched, and only matching files are written)
        Failed,    // left as it was: see failure
    };
    // The status as reports and backup records name it, the same in every language.
    static QString statusKey(Status status)
    {
        switch (status) {
        case Status::Rewritten:
            return QStringLiteral("rewritten");
        case Status::Unchanged:
            return QStringLiteral("unchanged");
        case Status::Failed:
            break;
        }
        return QStringLiteral("failed");
    }

    // What became of the file's content, as every count the window shows names it: rewritten (the content
    // changed), the same (nothing matched, or written back byte for byte), failed, or stopped (the run was
    // stopped before the file was started, and it was left alone).
    enum class Outcome
    {
        Rewritten,
        Same,
        Failed,
        Stopped,
    };
    Outcome outcome() const
    {
        switch (status) {
        case Status::Rewritten:
            return sameContent ? Outcome::Same : Outcome::Rewritten;
        case Status::Unchanged:
            return Outcome::Same;
        case Status::Failed:
            break;
        }
        return failure.kind == ReplaceFailure::Kind::Stopped ? Outcome::Stopped : Outcome::Failed;
    }

    QString filePath;
    Status status = Status::Failed;
    ReplaceFailure failure;
    QString encodingRead;     // empty where the file was not read
    QString encodingWritten;  // empty where nothing was encoded
    bool converted = false;   // written (in a dry run: would be) in another encoding or mark than read in
    qint64 bytesBefore = -1;  // -1 where not known
    qint64 bytesAfter = -1;   // the new content's size, also in a dry run
    QVector<int> matches;     // per rule, when the run counts them
    bool sameContent = false; // the new content is byte for byte the old one
    QByteArray oldContent;    // in a dry run that hands them back
    QByteArray newContent;
    bool streamed = false; // rewritten piece by piece, too large to be held: no content handed back
};

Q_DECLARE_METATYPE(FileReport)
