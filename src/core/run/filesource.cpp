#include "filesource.h"

#include <QFile>

#include <algorithm>

FileSource::FileSource(QFile& file, qint64 size) : m_file(file), m_size(size) {}

qint64 FileSource::fail(Failure failure)
{
    m_failure = failure;
    m_error = failure == Failure::NotRead ? m_file.errorString() : QString();
    return -1;
}

qint64 FileSource::read(char* data, qint64 size)
{
    if (m_done == m_size) {
        char more;
        const qint64 beyond = m_file.read(&more, 1);
        return beyond < 0 ? fail(Failure::NotRead) : beyond > 0 ? fail(Failure::SizeChanged) : 0;
    }
    const qint64 read = m_file.read(data, std::min(size, m_size - m_done));
    if (read <= 0)
        return fail(read < 0 ? Failure::NotRead : Failure::SizeChanged);
    m_checksum.add(data, read);
    m_done += read;
    return read;
}

bool FileSource::rewind()
{
    m_done = 0;
    m_checksum.reset();
    if (m_file.seek(0))
        return true;
    fail(Failure::NotRead);
    return false;
}
