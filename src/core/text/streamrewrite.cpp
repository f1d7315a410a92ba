#include "streamrewrite.h"

#include "bytesink.h"
#include "bytesource.h"
#include "codepagerulepipeline.h"
#include "codepagetable.h"
#include "encodingdetector.h"
#include "transcodingsource.h"
#include "utf16bytes.h"
#include "utf8bytes.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using LineEnd = ContentRewrite::LineEnd;

const int utf8Mib = 106;
const int utf16BigEndianMib = 1013;
const int utf16LittleEndianMib = 1014;
const int eucJpMib = 18;
const int gb18030Mib = 114;

// Fills data from the source as far as it goes: a short read is not yet the end. -1 where reading failed.
qint64 readFull(ByteSource& source, char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 read = source.read(data + done, size - done);
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        done += read;
    }
    return done;
}

// Whether the bytes so far can be valid text in the encoding, for UTF-8 or for a code page's table.
class ValidityCheck
{
public:
    explicit ValidityCheck(const CodePageTable* table) : m_table(table) {}
    bool piece(const char* data, int size)
    {
        return m_table ? m_table->isValidPiece(data, size, &m_pendingLead)
                       : Utf8Bytes::isValidPiece(data, size, &m_utf8State);
    }
    bool atEnd() const { return m_table ? m_pendingLead < 0 : m_utf8State == 0; }

private:
    const CodePageTable* m_table;
    int m_pendingLead = -1;
    quint64 m_utf8State = 0;
};

// Kept line ends: a carriage return that no line feed follows is a line end of its own, a line feed for the
// rules (ContentRewrite::withLoneCarriageReturnsAsLineFeeds). A carriage return at the end of a piece waits
// for the next piece's first byte.
class LoneCarriageReturns
{
public:
    void convert(QByteArray& piece)
    {
        if (piece.isEmpty())
            return;
        char* const data = piece.data();
        if (m_pending) {
            piece.prepend(data[0] == '\n' ? '\r' : '\n');
            m_pending = false;
        }
        char* const begin = piece.data();
        const int size = piece.size();
        for (auto at = static_cast<char*>(std::memchr(begin, '\r', size_t(size))); at;
             at = static_cast<char*>(std::memchr(at + 1, '\r', size_t(begin + size - at - 1)))) {
            if (at == begin + size - 1) {
                m_pending = true;
                piece.chop(1);
                return;
            }
            if (at[1] != '\n')
                *at = '\n';
        }
    }
    // The last carriage return, if the content ended with one.
    QByteArray rest() const { return m_pending ? QByteArray(1, '\n') : QByteArray(); }

private:
    bool m_pending = false;
};

// The pipeline's lines in the form the file gets, collected until a piece is full and then written.
class LineWriter
{
public:
    LineWriter(ByteSink& sink, LineEnd lineEnd, int pieceSize)
        : m_sink(sink), m_lineEnd(lineEnd), m_pieceSize(pieceSize)
    {
        m_buffer.reserve(pieceSize + pieceSize / 4 + 64);
    }

    bool write(const char* data, int size)
    {
        if (size <= 0)
            return true;
        switch (m_lineEnd) {
        case LineEnd::Lf:
            Utf8Bytes::appendWithoutCarriageReturns(m_buffer, data, size);
            break;
        case LineEnd::Cr: {
            const int start = m_buffer.size();
            m_buffer.append(data, size);
            std::replace(m_buffer.begin() + start, m_buffer.end(), '\n', '\r');
            break;
        }
        case LineEnd::None:
        case LineEnd::CrLf:
            Utf8Bytes::appendWithCrLf(m_buffer, data, size, qint64(m_buffer.size()) + 2 * qint64(size));
            break;
        }
        return m_buffer.size() < m_pieceSize || flush();
    }
    bool writeAsIs(const QByteArray& bytes)
    {
        m_buffer.append(bytes);
        return m_buffer.size() < m_pieceSize || flush();
    }
    bool flush()
    {
        if (m_buffer.isEmpty())
            return true;
        const bool written = m_sink.write(m_buffer.constData(), m_buffer.size());
        m_written += m_buffer.size();
        m_buffer.resize(0);
        return written;
    }
    qint64 written() const { return m_written; }

private:
    ByteSink& m_sink;
    const LineEnd m_lineEnd;
    const int m_pieceSize;
    QByteArray m_buffer;
    qint64 m_written = 0;
};

// The lines, which the rules made in UTF-8, written on in UTF-16.
class Utf16Sink : public ByteSink
{
public:
    Utf16Sink(ByteSink& sink, bool bigEndian, int pieceSize)
        : m_sink(sink), m_bigEndian(bigEndian), m_pieceSize(pieceSize)
    {
    }

    bool write(const char* data, qint64 size) override
    {
        if (m_units.capacity() == 0)
            m_units.reserve(2 * m_pieceSize + 64);
        m_units.resize(0);
        Utf16Bytes::appendUtf8(m_units, data, int(size), m_bigEndian, &m_cut);
        m_written += m_units.size();
        return m_sink.write(m_units.constData(), m_units.size());
    }
    bool restart() override
    {
        m_cut.clear();
        m_written = 0;
        return m_sink.restart();
    }
    qint64 written() const { return m_written; }

private:
    ByteSink& m_sink;
    const bool m_bigEndian;
    const int m_pieceSize;
    QByteArray m_units; // room for the lines of a piece, kept from write to write
    QByteArray m_cut;   // a character the last piece cut
    qint64 m_written = 0;
};

bool isUtf16(int mib)
{
    return mib == utf16BigEndianMib || mib == utf16LittleEndianMib;
}

// Characters of more than two bytes, which a code page's table does not hold.
bool hasLongCharacters(const QTextCodec* codec)
{
    return codec->mibEnum() == eucJpMib || codec->mibEnum() == gb18030Mib;
}

bool isUnicode(const QTextCodec* codec)
{
    const int mib = codec->mibEnum();
    return mib == utf8Mib || (mib >= 1013 && mib <= 1019);
}

} // namespace

StreamRewrite::StreamRewrite(const RuleList& rules, const RewriteOptions& options, int pieceSize,
                             int blockSize)
    : m_rules(rules), m_options(options), m_pieceSize(std::max(1, pieceSize)), m_blockSize(blockSize)
{
}

StreamRewrite::Result StreamRewrite::rewrite(ByteSource& source, ByteSink& sink)
{
    Result result;
    char head[4];
    const qint64 headSize = readFull(source, head, sizeof head);
    if (headSize < 0) {
        result.sourceFailed = true;
        return result;
    }
    m_mark = FileText::byteOrderMark(QByteArray::fromRawData(head, int(headSize)));
    const EncodingDetector detector(m_options.fallback);
    m_fallback = detector.fallback();
    if (m_options.convertTo != OutputEncoding::Target::Keep)
        return rewriteConverted(source, sink);
    QTextCodec* codec = m_options.codec;
    // Found automatically, content without a mark is UTF-8 until its bytes say otherwise.
    const Reading reading = !codec && !m_mark.codec ? Reading::Utf8Guess : Reading::Named;
    if (!codec)
        codec = m_mark.codec ? m_mark.codec : QTextCodec::codecForMib(utf8Mib);
    Attempt attempt = rewriteIn(codec, reading, source, sink, &result);
    if (attempt == Attempt::Finished)
        return result;
    // Not UTF-8: the encodings its first bytes suggest, each until a byte fails it, the fallback last.
    QVector<QTextCodec*> candidates{m_fallback};
    if (attempt == Attempt::NextCandidate && !restart(source, sink, &result))
        return result;
    if (attempt == Attempt::NextCandidate) {
        QByteArray head(EncodingDetector::guessBytes, Qt::Uninitialized);
        const qint64 size = readFull(source, head.data(), head.size());
        if (size < 0) {
            result.sourceFailed = true;
            return result;
        }
        candidates = detector.candidatesFor(head.constData(), int(size));
    }
    for (int i = 0; i < candidates.size(); ++i) {
        if (!restart(source, sink, &result))
            return result;
        const bool last = i + 1 == candidates.size();
        attempt =
            rewriteIn(candidates.at(i), last ? Reading::Named : Reading::Candidate, source, sink, &result);
        if (attempt == Attempt::Finished)
            return result;
        if (attempt == Attempt::AgainInFallback)
            i = int(candidates.indexOf(m_fallback)) - 1;
    }
    return result;
}

StreamRewrite::Result StreamRewrite::rewriteConverted(ByteSource& source, ByteSink& sink)
{
    Result result;
    QTextCodec* read = m_mark.codec ? m_mark.codec : m_options.codec;
    if (!read)
        read = foundEncoding(source);
    if (!read) {
        result.sourceFailed = true;
        return result;
    }
    QTextCodec* const target = OutputEncoding::codec(m_options.convertTo);
    RewriteOptions inTarget = m_options;
    inTarget.codec = target;
    inTarget.convertTo = OutputEncoding::Target::Keep;
    inTarget.keepByteOrderMark = !OutputEncoding::byteOrderMark(m_options.convertTo).isEmpty();
    TranscodingSource converted(source, read, m_mark.length, m_options.convertTo, m_pieceSize);
    result = StreamRewrite(m_rules, inTarget, m_pieceSize, m_blockSize).rewrite(converted, sink);
    if (converted.failure() != FileText::Error::None) {
        result.sourceFailed = false;
        result.error = converted.failure();
        result.unconvertible = converted.unconvertible();
    }
    result.read = read;
    result.written = target;
    result.converted =
        read->mibEnum() != target->mibEnum() || inTarget.keepByteOrderMark != (m_mark.length > 0);
    return result;
}

// The encoding the content is read in for a conversion, which is read for it once: UTF-8 where
// all of it is valid UTF-8; null where reading failed.
QTextCodec* StreamRewrite::foundEncoding(ByteSource& source) const
{
    if (!source.rewind())
        return nullptr;
    QByteArray piece(m_pieceSize, Qt::Uninitialized);
    QByteArray head;
    quint64 state = 0;
    bool valid = true;
    bool zero = false;
    for (;;) {
        const qint64 size = readFull(source, piece.data(), m_pieceSize);
        if (size < 0)
            return nullptr;
        if (size == 0)
            break;
        if (head.isEmpty())
            head = piece.left(int(qMin<qint64>(size, 64 * 1024)));
        zero = zero || std::memchr(piece.constData(), '\0', size_t(size));
        valid = valid && Utf8Bytes::isValidPiece(piece.constData(), int(size), &state);
        // Decided: zero bytes are text in a wide fallback, and what is not UTF-8 so far never will be.
        if ((zero && FileText::isWide(m_fallback)) || !valid)
            break;
    }
    if (!source.rewind())
        return nullptr;
    if (zero && FileText::isWide(m_fallback))
        return m_fallback;
    if (valid && state == 0)
        return QTextCodec::codecForMib(utf8Mib);
    // The first of the detector's encodings: a later byte that fails it fails the conversion, never
    // garbles it.
    const QVector<QTextCodec*> candidates =
        EncodingDetector(m_options.fallback).candidatesFor(head.constData(), head.size());
    QTextCodec* const guess = candidates.isEmpty() ? m_fallback : candidates.first();
    return guess->mibEnum() == utf8Mib ? m_fallback : guess;
}

// The sink emptied and the source rewound for another attempt, with a fresh result.
bool StreamRewrite::restart(ByteSource& source, ByteSink& sink, Result* result) const
{
    *result = Result();
    result->sinkFailed = !sink.restart();
    result->sourceFailed = !result->sinkFailed && !source.rewind();
    return !result->sinkFailed && !result->sourceFailed;
}

StreamRewrite::Attempt StreamRewrite::rewriteIn(QTextCodec* codec, Reading reading, ByteSource& source,
                                                ByteSink& sink, Result* result)
{
    result->read = m_mark.codec ? m_mark.codec : codec;
    result->written = codec;
    if (m_options.countMatches)
        result->matches.fill(0, m_rules.size());

    Substitution::ByteRuleList byteRules;
    const CodePageTable* table = nullptr;
    Utf16 utf16;
    result->needsWholeContent = !onBytes(codec, &byteRules, &table, &utf16);
    if (result->needsWholeContent)
        return Attempt::Finished;
    const bool tentative = reading == Reading::Utf8Guess;
    // A zero byte in content a wide fallback would read is text in that encoding.
    const bool zeroMeansFallback = reading != Reading::Named && FileText::isWide(m_fallback);

    LineEnd lineEnd = m_options.lineEnds == RewriteOptions::LineEnds::Lf ? LineEnd::Lf : LineEnd::CrLf;
    const bool keep = m_options.lineEnds == RewriteOptions::LineEnds::Keep;
    if (keep && !findLineEnd(source, utf16, &lineEnd, result))
        return Attempt::Finished;
    if (!skipMark(source, result))
        return Attempt::Finished;

    std::unique_ptr<ByteRulePipeline> pipeline =
        table ? std::make_unique<CodePageRulePipeline>(*table, byteRules, m_blockSize)
              : std::make_unique<ByteRulePipeline>(byteRules, m_blockSize);
    Utf16Sink utf16Sink(sink, utf16.writtenBigEndian, m_pieceSize);
    LineWriter writer(utf16.written ? utf16Sink : sink, lineEnd, m_pieceSize);
    // Written in UTF-16, the mark goes through the conversion too: as UTF-8.
    QTextCodec* const markCodec = utf16.written ? QTextCodec::codecForMib(utf8Mib) : codec;
    if (m_mark.codec && (!m_options.codec || m_options.keepByteOrderMark) && isUnicode(codec) &&
        !writer.writeAsIs(ContentRewrite::byteOrderMarkFor(markCodec))) {
        result->sinkFailed = true;
        return Attempt::Finished;
    }

    ValidityCheck validity(table);
    LoneCarriageReturns loneCarriageReturns;
    QByteArray piece(m_pieceSize, Qt::Uninitialized);
    QByteArray utf16Piece; // as read, where the piece is its conversion
    if (utf16.read)
        piece.reserve(Utf16Bytes::utf8Room(m_pieceSize)); // kept from piece to piece
    Utf16Bytes::PieceState utf16State;
    bool started = false;
    bool valid = true;
    bool zero = false;
    for (;;) {
        QByteArray& read = utf16.read ? utf16Piece : piece;
        read.resize(m_pieceSize);
        const qint64 size = readFull(source, read.data(), m_pieceSize);
        if (size < 0) {
            result->sourceFailed = true;
            return Attempt::Finished;
        }
        read.resize(int(size));
        if (size == 0)
            break;
        if (utf16.read) {
            // Zero bytes are text in UTF-16: a surrogate without its other half is all that ends it.
            piece.resize(0);
            valid = Utf16Bytes::appendAsUtf8(piece, read.constData(), read.size(), utf16.readBigEndian,
                                             &utf16State);
            if (!valid)
                break;
            if (piece.isEmpty())
                continue; // half a code unit
        } else {
            // The whole-content way looks for a zero byte in all of the content before it checks the
            // encoding: invalid bytes are read past for one.
            if (!zero && std::memchr(piece.constData(), '\0', size_t(size))) {
                zero = true;
                // Not text, in whatever encoding: only whether it would have been read as UTF-8 is still
                // to be told.
                if (!tentative || zeroMeansFallback)
                    break;
            }
            if (!valid)
                continue;
            valid = validity.piece(piece.constData(), piece.size());
            if (zero)
                continue;
            if (!valid && reading != Reading::Named)
                return refused(zero, valid, reading, codec, table, result);
            if (!valid)
                continue;
        }
        if (!started) {
            pipeline->begin([&writer](const char* lines, int length) { return writer.write(lines, length); },
                            piece.constData(), std::min(piece.size(), 8 * 1024));
            started = true;
        }
        if (keep)
            loneCarriageReturns.convert(piece);
        if (!pipeline->feed(piece.constData(), piece.size())) {
            result->sinkFailed = true;
            return Attempt::Finished;
        }
    }
    valid = valid && (utf16.read ? utf16State.isClosed() : validity.atEnd());
    if (zero || !valid)
        return refused(zero, valid, reading, codec, table, result);
    if (!started)
        pipeline->begin([&writer](const char* lines, int length) { return writer.write(lines, length); },
                        nullptr, 0);
    const QByteArray rest = loneCarriageReturns.rest();
    if (!pipeline->feed(rest.constData(), rest.size()) || !pipeline->finish() || !writer.flush()) {
        result->sinkFailed = true;
        return Attempt::Finished;
    }
    result->bytesWritten = utf16.written ? utf16Sink.written() : writer.written();
    if (m_options.countMatches)
        result->matches = pipeline->matches();
    return Attempt::Finished;
}

// The ways on the bytes, as Rewrite::rewrite chooses them, and UTF-16 read as UTF-8 and written in UTF-16 or
// UTF-8: false where the way through the text is needed.
bool StreamRewrite::onBytes(QTextCodec* codec, Substitution::ByteRuleList* byteRules,
                            const CodePageTable** table, Utf16* utf16) const
{
    const bool counting = m_options.countMatches;
    const int read = m_mark.codec ? m_mark.codec->mibEnum() : codec->mibEnum();
    const int written = codec->mibEnum();
    utf16->read = isUtf16(read);
    utf16->readBigEndian = read == utf16BigEndianMib;
    utf16->written = isUtf16(written);
    utf16->writtenBigEndian = written == utf16BigEndianMib;
    if (utf16->read && (utf16->written || written == utf8Mib))
        return Substitution::toUtf8Rules(m_rules, byteRules, counting);
    if (utf16->written)
        return false;
    if (written == utf8Mib)
        return !m_mark.isWide && Substitution::toUtf8Rules(m_rules, byteRules, counting);
    *table = m_mark.codec ? nullptr : CodePageTable::of(codec);
    return *table && (*table)->encode(m_rules, byteRules, counting);
}

// Content with a zero byte, or not valid in the encoding to its end, comes to what the whole-content way
// decides for it.
StreamRewrite::Attempt StreamRewrite::refused(bool zero, bool valid, Reading reading, QTextCodec* codec,
                                              const CodePageTable* table, Result* result) const
{
    // Zero bytes are text in a wide fallback: the content is read again in it.
    if (zero && reading != Reading::Named && FileText::isWide(m_fallback))
        return Attempt::AgainInFallback;
    if (zero) {
        result->error = FileText::Error::NotText;
        if ((reading == Reading::Utf8Guess && !valid) || reading == Reading::Candidate)
            result->read = result->written = m_fallback;
    } else if (reading == Reading::Utf8Guess) {
        return Attempt::NextCandidate;
    } else if (reading == Reading::Candidate && !(table && hasLongCharacters(codec))) {
        return Attempt::NextCandidate;
    } else if (table) {
        // A code page's codec may know more than its table (GB18030's four-byte characters): the way through
        // the text asks it.
        result->needsWholeContent = true;
    } else {
        result->error = FileText::Error::Undecodable;
    }
    return Attempt::Finished;
}

bool StreamRewrite::skipMark(ByteSource& source, Result* result) const
{
    char mark[4];
    if (source.rewind() && readFull(source, mark, m_mark.length) == m_mark.length)
        return true;
    result->sourceFailed = true;
    return false;
}

// The file's first line end, as ContentRewrite::firstLineEnd reads it: in UTF-8 and in the code pages here,
// carriage returns and line feeds are bytes of their own wherever they stand; UTF-16 is looked at as UTF-8.
bool StreamRewrite::findLineEnd(ByteSource& source, const Utf16& utf16, LineEnd* lineEnd,
                                Result* result) const
{
    if (!skipMark(source, result))
        return false;
    QByteArray read(m_pieceSize, Qt::Uninitialized);
    QByteArray converted;
    if (utf16.read)
        converted.reserve(Utf16Bytes::utf8Room(m_pieceSize));
    Utf16Bytes::PieceState utf16State;
    bool afterCarriageReturn = false;
    *lineEnd = LineEnd::None;
    for (;;) {
        qint64 size = readFull(source, read.data(), m_pieceSize);
        if (size < 0) {
            result->sourceFailed = true;
            return false;
        }
        if (size == 0)
            break;
        const QByteArray& piece = utf16.read ? converted : read;
        if (utf16.read) {
            // Content that is no UTF-16 fails whatever its line ends.
            converted.resize(0);
            if (!Utf16Bytes::appendAsUtf8(converted, read.constData(), int(size), utf16.readBigEndian,
                                          &utf16State))
                break;
            size = converted.size();
            if (size == 0)
                continue; // half a code unit
        }
        const char* const data = piece.constData();
        if (afterCarriageReturn) {
            *lineEnd = data[0] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
            return true;
        }
        const auto lineFeed = static_cast<const char*>(std::memchr(data, '\n', size_t(size)));
        const auto carriageReturn =
            static_cast<const char*>(std::memchr(data, '\r', size_t(lineFeed ? lineFeed - data : size)));
        if (carriageReturn && carriageReturn + 1 < data + size) {
            *lineEnd = carriageReturn[1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
            return true;
        }
        if (lineFeed) {
            *lineEnd = LineEnd::Lf;
            return true;
        }
        afterCarriageReturn = carriageReturn != nullptr;
    }
    if (afterCarriageReturn)
        *lineEnd = LineEnd::Cr;
    return true;
}
