#include "memory.h"

#include <QByteArray>
#include <QFile>

namespace {

qint64 statusField(const char* name)
{
    // The file reports no size, so it is read whole rather than line by line up to its end.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

namespace Memory {

qint64 peakKiB()
{
    return statusField("VmHWM");
}

qint64 residentKiB()
{
    return statusField("VmRSS");
}

} // namespace Memory
