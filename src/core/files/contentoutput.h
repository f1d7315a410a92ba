#pragma once

#include "contentfacts.h"
#include "runningchecksum.h"

#include <QString>

class QFileDevice;

// Where a producer writes the new content of a file that is not held whole (FileWriter::replaceStreamed):
// the new file, with the content's facts taken on the way.
class ContentOutput
{
public:
    explicit ContentOutput(QFileDevice& file);

    // All of the bytes; false where they could not be written (error() says why).
    bool write(const char* data, qint64 size);
    // Everything written so far dropped: the content starts again.
    bool restart();

    const ContentFacts& facts();
    // What went wrong with the last write or restart; empty where nothing did.
    QString error() const { return m_error; }

private:
    void addToBlocks(const char* data, qint64 size);

    QFileDevice& m_file;
    ContentFacts m_facts;
    RunningChecksum m_checksum;
    RunningChecksum m_blockChecksum; // of the block under way
    qint64 m_inBlock = 0;
    bool m_finished = false;
    QString m_error;
};
