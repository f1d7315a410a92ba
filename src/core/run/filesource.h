#pragma once

#include "bytesource.h"
#include "contentfacts.h"
#include "filesystemcalls.h"
#include "runningchecksum.h"

#include <QString>

#include <functional>

class QFile;

// A file's content read piece by piece for StreamRewrite, exactly the size the file had when it was opened:
// fewer or more bytes mean another program is writing it (or the system makes the content up as it is
// read), and reading then fails. The facts of what was read are taken on the way.
class FileSource : public ByteSource
{
public:
    enum class Failure
    {
        None,
        NotRead,
        Changed,      // another program changed the file
        SizeMismatch, // the file states a size it does not hold, unchanged (as those of /proc)
    };

    FileSource(QFile& file, const FileSystemCalls::Identity& readAs);

    // Told the bytes read so far every time another step of them has been read, on the reading thread.
    void setProgress(std::function<void(qint64 done)> progress, qint64 step);

    qint64 read(char* data, qint64 size) override;
    bool rewind() override;

    // Of the content read since the last rewind, once it was read to its end.
    ContentFacts facts() const { return {m_size, m_checksum.value(), {}}; }
    Failure failure() const { return m_failure; }
    QString errorText() const { return m_error; }

private:
    qint64 fail(Failure failure);
    qint64 sizeChanged();

    QFile& m_file;
    const FileSystemCalls::Identity m_readAs;
    const qint64 m_size;
    qint64 m_done = 0;
    std::function<void(qint64 done)> m_progress;
    qint64 m_progressStep = 0;
    qint64 m_nextProgress = 0;
    RunningChecksum m_checksum;
    Failure m_failure = Failure::None;
    QString m_error;
};
