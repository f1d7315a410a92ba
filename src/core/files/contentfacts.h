#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

class QFileDevice;

// What the writer, the backup and the in-place journal need to know of a content they do not hold: its size
// and ContentChecksum's checksum, and for a new content written in place the checksum of each of its
// RecoveryRecord::blockBytes blocks.
struct ContentFacts
{
    qint64 size = 0;
    quint64 checksum = 0;
    QVector<quint64> blocks;

    // The checksum as ContentChecksum::of writes it.
    QString checksumText() const;

    static ContentFacts of(const QByteArray& content);
    // Of the device's bytes from its start, read in blocks; false with the reason where reading fails.
    static bool ofDevice(QFileDevice& device, ContentFacts* facts, QString* error);
};
