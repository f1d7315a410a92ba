#pragma once

#include <QtGlobal>

// Where StreamRewrite reads a content that is not held whole: a file read piece by piece, or bytes in memory.
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    // Up to size of the next bytes into data: how many, 0 at the end, -1 where reading failed.
    virtual qint64 read(char* data, qint64 size) = 0;
    // Back to the first byte, for the content to be read again. False where that fails.
    virtual bool rewind() = 0;
};
