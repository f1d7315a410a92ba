#include "filesource.h"

#include <QFile>

#include <algorithm>
#include <utility>

FileSource::FileSource(QFile& file, const FileSystemCalls::Identity& readAs)
    : m_file(file), m_readAs(readAs), m_size(readAs.size)
{
}

void FileSource::setProgress(std::function<void(qint64 done)> progress, qint64 step)
{
    m_progress = std::move(progress);
    m_progressStep = std::max<qint64>(1, step);
    m_nextProgress = m_done + m_progressStep;
}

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
        return beyond < 0 ? fail(Failure::NotRead) : beyond > 0 ? sizeChanged() : 0;
    }
    const qint64 read = m_file.read(data, std::min(size, m_size - m_done));
    if (read < 0)
        return fail(Failure::NotRead);
    if (read == 0)
        return sizeChanged();
    m_checksum.add(data, read);
    m_done += read;
    if (m_progress && m_done >= m_nextProgress) {
        m_nextProgress = m_done + m_progressStep;
        m_progress(m_done);
    }
    return read;
}

// Another size than the file had when it was opened: whether another program wrote it, or the file still
// states the size and times it had, and the system makes its content up as it is read.
qint64 FileSource::sizeChanged()
{
    FileSystemCalls::Identity now;
    QString error;
    const bool unchanged = FileSystemCalls::identityOf(m_file, &now, &error) && now == m_readAs;
    return fail(unchanged ? Failure::SizeMismatch : Failure::Changed);
}

bool FileSource::rewind()
{
    m_done = 0;
    m_nextProgress = m_progressStep;
    m_checksum.reset();
    if (m_file.seek(0))
        return true;
    fail(Failure::NotRead);
    return false;
}
