/*
 * Implements the byte source and sink interfaces on byte arrays, so that code using them can run
 * without files, and counts how often each is started over.
 */
#pragma once

#include "bytesink.h"
#include "bytesource.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

// Bytes in memory, handed out at most chunk bytes per read, as a file read in pieces might.
class MemorySource : public ByteSource
{
public:
    MemorySource(const QByteArray& bytes, int chunk) : m_bytes(bytes), m_chunk(chunk) {}
    qint64 read(char* data, qint64 size) override
    {
        // Ten bytes with a chunk of 4 come as 4, 4 and 2, then 0 at the end, provided the caller
        // asks for at least 4.
        const qint64 length = std::min<qint64>({size, m_chunk, m_bytes.size() - m_at});
        std::memcpy(data, m_bytes.constData() + m_at, size_t(length));
        m_at += length;
        return length;
    }
    bool rewind() override
    {
        m_at = 0;
        ++rewinds;
        return true;
    }
    int rewinds = 0;

private:
    const QByteArray m_bytes;
    const int m_chunk;
    qint64 m_at = 0;
};

class MemorySink : public ByteSink
{
public:
    bool write(const char* data, qint64 size) override
    {
        bytes.append(data, int(size));
        return true;
    }
    bool restart() override
    {
        bytes.clear();
        ++restarts;
        return true;
    }
    QByteArray bytes;
    int restarts = 0;
};
