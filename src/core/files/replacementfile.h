#pragma once

#include "filesystemcalls.h"

#include <QFile>
#include <QString>

#include <memory>

// The new content of a file, made beside it and then put in its place in one step. Where the system allows,
// the file has no name until just before that step, so a program killed while writing leaves nothing behind;
// elsewhere its name is the target's plus ".darvio-XXXXXX.tmp", which says whose it is. Whatever this object
// created and did not put in the target's place is removed when it goes out of scope.
//
// That name fits wherever the target's fits: where the whole would be longer than the file system takes a
// name (or a path), the target's name in it is cut short at its end.
class ReplacementFile
{
public:
    explicit ReplacementFile(const QString& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False when the folder takes no new file. Given the target's ownership, a file without a name gets its
    // mode bits from the start.
    bool open();
    bool open(const FileSystemCalls::Ownership& ownership);
    // Empty on success, else what went wrong.
    QString write(const QByteArray& content);
    // The new file, open for reading and writing until finish(): for content written piece by piece.
    QFileDevice& device();
    // The owner, group, mode bits and extended attributes of the target; false when any of them cannot be
    // carried over.
    bool takeAttributesOf(const FileSystemCalls::Ownership& ownership, QString* error);
    // Closes a named file, which is where a delayed write error (a network share) shows.
    bool finish(QString* error);
    // Gives an unnamed file its name and puts the file in the target's place.
    bool replaceTarget(QString* error);
    // After a failed replaceTarget(): the target is gone (Windows' ReplaceFile can fail half-way). The new
    // content then stays under its temporary name, which the error names, instead of being removed.
    bool targetLost() const { return m_targetLost; }

    // The path of the new file for target with marker in place of XXXXXX.
    static QString temporaryPath(const QString& target, const QString& marker);

private:
    // The same within the given limits.
    static QString temporaryPath(const QString& target, const QString& marker,
                                 const FileSystemCalls::NameLimits& limits);
    static QString randomMarker();
    bool giveName(QString* error);
    int handle() const;
    void close();
    void discard();

    QString m_target;
    std::unique_ptr<QFile> m_file;
    // An unnamed file's until device() gives it to m_file: content written whole needs no QFile, whose
    // opening asks the system twice about the file.
    int m_handle = -1;
    QString m_name; // once the file has one
    bool m_unnamed = false;
    bool m_replaced = false;
    bool m_targetLost = false;
};
