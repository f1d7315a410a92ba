#pragma once

#include "contentfacts.h"
#include "filesystemcalls.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QFileDevice;

// What the next start needs to know of one in-place write to tell how far it got: which file it was, and
// the sizes and checksums of its old and its new content. The new content's checksums are kept block by
// block too, so that a file that holds old blocks and new ones, as a write cut off leaves it, can be told
// from one that was changed otherwise since.
struct RecoveryRecord
{
    // A page: a write cut off, or a power cut, leaves each page with either its old or its new bytes.
    static constexpr int blockBytes = 4096;

    QString path;
    quint64 device = 0;
    quint64 node = 0;
    qint64 oldSize = 0;
    quint64 oldChecksum = 0;
    qint64 newSize = 0;
    quint64 newChecksum = 0;
    QVector<quint64> newBlocks; // the checksum of each blockBytes of the new content

    static RecoveryRecord of(const QString& path, const FileSystemCalls::Identity& identity,
                             const QByteArray& previous, const QByteArray& content);
    // The same from the facts of contents not held; content's must have its blocks.
    static RecoveryRecord of(const QString& path, const FileSystemCalls::Identity& identity,
                             const ContentFacts& previous, const ContentFacts& content);

    QByteArray toJson() const;
    // False where the bytes are not a whole record of this form.
    static bool fromJson(const QByteArray& json, RecoveryRecord* record);

    bool isFile(const FileSystemCalls::Identity& identity) const
    {
        return identity.device == device && identity.node == node;
    }
    // Of a content known by its facts (ContentFacts::ofDevice).
    bool holdsOld(const ContentFacts& content) const;
    bool holdsNew(const ContentFacts& content) const;
    // Whether the content of the device is what a write of the new content over previous (a device with the
    // old content) leaves when it is cut off: a size between the two, and every block old or new but for at
    // most two, the one where the write stopped and the one where the shorter content ends. Both are read
    // from their start, in blocks.
    bool isCutOff(QFileDevice& content, QFileDevice& previous) const;
};
