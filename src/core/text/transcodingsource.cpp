/*
 * Converts on demand, holding one piece at a time: read hands out what m_converted still has and
 * calls fill only once that is used up. rewind begins a new pass with a fresh Transcoder, queues
 * the target's mark as the first output and skips the source's own mark.
 */
#include "transcodingsource.h"

#include <cstring>

TranscodingSource::TranscodingSource(ByteSource& source, QTextCodec* from, int markLength,
                                     OutputEncoding::Target to, int pieceSize)
    : m_source(source), m_from(from), m_markLength(markLength), m_to(to), m_pieceSize(qMax(4, pieceSize))
{
    rewind();
}

qint64 TranscodingSource::read(char* data, qint64 size)
{
    // A loop, since a piece may convert to no bytes, and returning 0 for it would look like the
    // end.
    while (m_handed == m_converted.size()) {
        if (m_atEnd)
            return 0;
        if (!fill())
            return -1;
    }
    const qint64 count = qMin<qint64>(size, m_converted.size() - m_handed);
    std::memcpy(data, m_converted.constData() + m_handed, size_t(count));
    m_handed += int(count);
    return count;
}

bool TranscodingSource::rewind()
{
    m_transcoder = std::make_unique<Transcoder>(m_from, m_to);
    m_converted.resize(0);
    m_converted.reserve(2 * m_pieceSize + 16); // kept from piece to piece
    m_converted.append(OutputEncoding::byteOrderMark(m_to));
    m_handed = 0;
    m_atEnd = false;
    if (!m_source.rewind())
        return false;
    char mark[4];
    qint64 skipped = 0;
    // The source may give less than asked: a mark of 3 can come as 1, then 2. The bytes are
    // dropped, so each read may overwrite mark; it holds 4 at most.
    while (skipped < m_markLength) {
        const qint64 read = m_source.read(mark, m_markLength - skipped);
        if (read <= 0)
            return false;
        skipped += read;
    }
    return true;
}

// The next piece of the source, converted.
bool TranscodingSource::fill()
{
    m_converted.resize(0);
    m_handed = 0;
    m_piece.resize(m_pieceSize);
    const qint64 read = m_source.read(m_piece.data(), m_pieceSize);
    if (read < 0)
        return false;
    if (read == 0) {
        // What finish appends is still handed out, as read looks at m_atEnd only when m_converted
        // is used up.
        m_atEnd = true;
        return m_transcoder->finish(&m_converted);
    }
    return m_transcoder->convert(m_piece.constData(), int(read), &m_converted);
}
