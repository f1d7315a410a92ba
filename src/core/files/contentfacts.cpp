/*
 * Takes a content's size and checksum, from memory in one call or from a device through a 1 MiB
 * buffer; both leave the block checksums empty.
 */
#include "contentfacts.h"

#include "contentchecksum.h"
#include "runningchecksum.h"

#include <QFileDevice>

QString ContentFacts::checksumText() const
{
    return QStringLiteral("%1").arg(checksum, 16, 16, QLatin1Char('0'));
}

ContentFacts ContentFacts::of(const QByteArray& content)
{
    return {content.size(), ContentChecksum::valueOf(content.constData(), content.size()), {}};
}

bool ContentFacts::ofDevice(QFileDevice& device, ContentFacts* facts, QString* error)
{
    // Wherever the device stood, counting starts at byte 0.
    if (!device.seek(0)) {
        *error = device.errorString();
        return false;
    }
    RunningChecksum checksum;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const qint64 read = device.read(block.data(), block.size());
        if (read < 0) {
            *error = device.errorString();
            return false;
        }
        // Zero ends the content; facts is filled only after that, so a failed read leaves it
        // untouched.
        if (read == 0)
            break;
        checksum.add(block.constData(), read);
        size += read;
    }
    *facts = {size, checksum.value(), {}};
    return true;
}
