/*
 * Writes a content piece by piece and feeds the same bytes to a checksum of the whole and to one
 * per block. facts() completes both after the last write; restart() empties the file and begins
 * anew.
 */
#include "contentoutput.h"

#include "filewriter.h"
#include "recoveryrecord.h"

#include <QFileDevice>

#include <algorithm>

ContentOutput::ContentOutput(QFileDevice& file) : m_file(file) {}

bool ContentOutput::write(const char* data, qint64 size)
{
    m_error = FileWriter::writeAll(m_file, data, size);
    if (!m_error.isEmpty())
        return false;
    // A failed write has returned by now, so its bytes enter neither the checksums nor the size.
    m_checksum.add(data, size);
    addToBlocks(data, size);
    m_facts.size += size;
    return true;
}

void ContentOutput::addToBlocks(const char* data, qint64 size)
{
    while (size > 0) {
        // At most fills the open block: if that is 10 bytes short, a write of 25 closes it with 10
        // and begins the next with 15.
        const qint64 part = std::min<qint64>(size, RecoveryRecord::blockBytes - m_inBlock);
        m_blockChecksum.add(data, part);
        m_inBlock += part;
        data += part;
        size -= part;
        if (m_inBlock == RecoveryRecord::blockBytes) {
            m_facts.blocks.append(m_blockChecksum.value());
            m_blockChecksum.reset();
            m_inBlock = 0;
        }
    }
}

bool ContentOutput::restart()
{
    if (!m_file.seek(0) || !m_file.resize(0)) {
        m_error = m_file.errorString();
        return false;
    }
    m_facts = ContentFacts();
    m_checksum.reset();
    m_blockChecksum.reset();
    m_inBlock = 0;
    m_finished = false;
    return true;
}

const ContentFacts& ContentOutput::facts()
{
    if (!m_finished) {
        // The last block may be shorter; m_finished keeps a second call from appending it again.
        if (m_inBlock > 0)
            m_facts.blocks.append(m_blockChecksum.value());
        m_facts.checksum = m_checksum.value();
        m_finished = true;
    }
    return m_facts;
}
