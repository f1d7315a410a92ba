#pragma once

#include "bytesink.h"
#include "contentoutput.h"

// StreamRewrite's new content going into the writer's new file.
class OutputSink : public ByteSink
{
public:
    explicit OutputSink(ContentOutput& out) : m_out(out) {}
    bool write(const char* data, qint64 size) override { return m_out.write(data, size); }
    bool restart() override { return m_out.restart(); }

private:
    ContentOutput& m_out;
};
