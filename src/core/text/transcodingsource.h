#pragma once

#include "bytesource.h"
#include "outputencoding.h"
#include "transcoder.h"

#include <QByteArray>

#include <memory>

class QTextCodec;

// A source read in one encoding handed on in another: the content after its own byte-order mark, converted
// by a Transcoder, after the target's mark. Where the conversion fails, reading fails, and failure() tells
// it apart from a failure of the source itself.
class TranscodingSource : public ByteSource
{
public:
    TranscodingSource(ByteSource& source, QTextCodec* from, int markLength, OutputEncoding::Target to,
                      int pieceSize);

    qint64 read(char* data, qint64 size) override;
    bool rewind() override;

    // None where reading failed in the source, or did not fail.
    FileText::Error failure() const { return m_transcoder->error(); }
    const Unconvertible& unconvertible() const { return m_transcoder->unconvertible(); }

private:
    bool fill();

    ByteSource& m_source;
    QTextCodec* const m_from;
    const int m_markLength;
    const OutputEncoding::Target m_to;
    const int m_pieceSize;
    std::unique_ptr<Transcoder> m_transcoder;
    QByteArray m_piece;
    QByteArray m_converted; // what read has not yet handed on, from m_handed on
    int m_handed = 0;
    bool m_atEnd = false;
};
