#pragma once

#include <QtGlobal>

// Where StreamRewrite writes a new content that is not held whole: a new file, or bytes in memory.
class ByteSink
{
public:
    virtual ~ByteSink() = default;

    // All of the bytes, after those written before; false where they could not be written.
    virtual bool write(const char* data, qint64 size) = 0;
    // Everything written so far dropped: the content starts again (the encoding turned out to be another).
    virtual bool restart() = 0;
};
