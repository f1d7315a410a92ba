#pragma once

#include "byterulepipeline.h"
#include "contentrewrite.h"
#include "filetext.h"
#include "rewriteoptions.h"
#include "rule.h"

#include <QVector>

class ByteSink;
class CodePageTable;
class ByteSource;
class QTextCodec;

// One file's content rewritten as ContentRewrite::rewrite rewrites it, to the same bytes with the same
// failures and match counts, but read from a source and written to a sink piece by piece, in memory that
// does not grow with the content: for files of any size. Only the ways on the bytes take this route, UTF-8
// and the code pages CodePageTable knows, and UTF-16 of one byte order, converted to UTF-8 on the way in
// and back on the way out; content that needs the way through the text (UTF-32, a mark of another encoding
// than the one written, bytes the table does not know, rules that UTF-8 cannot hold) is left to the
// whole-content way, and the result says so.
//
// What the whole-content way finds out from the whole before it starts is found out on the way here:
// whether the bytes are text (no NUL) and valid in their encoding, also where a character is split between
// pieces. With the encoding found automatically, content that turns out not to be UTF-8 part-way is
// rewritten again from its start in the encodings EncodingDetector suggests for its first bytes, in turn,
// the sink restarted each time a byte fails one: never in an encoding that does not hold all of it. Kept line
// ends need the file's first line end before anything is written: the source is read up to it first, then
// rewound.
// A conversion reads the content through a TranscodingSource and rewrites it as content in the target
// encoding; the encoding it is read in is found first, where it is found automatically, by a look at all of
// it. A character the target lacks fails the content before the sink has all of it.
class StreamRewrite
{
public:
    struct Result
    {
        FileText::Error error = FileText::Error::None;
        bool needsWholeContent = false; // the way through the text is needed: what the sink got is no result
        bool sourceFailed = false;      // reading failed: what the sink got is no result
        bool sinkFailed = false;        // writing failed
        QTextCodec* read = nullptr;     // as ContentRewrite::Result
        QTextCodec* written = nullptr;
        QVector<int> matches; // when counted
        qint64 bytesWritten = 0;
        bool converted = false;      // as ContentRewrite::Result
        Unconvertible unconvertible; // as ContentRewrite::Result

        bool isDone() const
        {
            return error == FileText::Error::None && !needsWholeContent && !sourceFailed && !sinkFailed;
        }
    };

    // A million bytes at a time: few reads and writes, and little memory against the files this is for.
    static constexpr int defaultPieceSize = 1024 * 1024;

    StreamRewrite(const RuleList& rules, const RewriteOptions& options, int pieceSize = defaultPieceSize,
                  int blockSize = ByteRulePipeline::defaultBlockSize);

    Result rewrite(ByteSource& source, ByteSink& sink);

private:
    enum class Attempt
    {
        Finished,
        NextCandidate,   // not in this encoding: the next one the detector suggests
        AgainInFallback, // zero bytes, which a wide fallback reads
    };
    enum class Reading
    {
        Named,     // the encoding is the one: bytes that fail it fail the content
        Utf8Guess, // no mark: UTF-8 until a byte says otherwise
        Candidate, // a suggested encoding, taken only where all of the content fits it
    };

    // Where the content is read or written in UTF-16: the rules run on it as UTF-8.
    struct Utf16
    {
        bool read = false;
        bool readBigEndian = false;
        bool written = false;
        bool writtenBigEndian = false;
    };

    Result rewriteConverted(ByteSource& source, ByteSink& sink);
    QTextCodec* foundEncoding(ByteSource& source) const;
    Attempt rewriteIn(QTextCodec* codec, Reading reading, ByteSource& source, ByteSink& sink, Result* result);
    bool restart(ByteSource& source, ByteSink& sink, Result* result) const;
    bool onBytes(QTextCodec* codec, Substitution::ByteRuleList* byteRules, const CodePageTable** table,
                 Utf16* utf16) const;
    Attempt refused(bool zero, bool valid, Reading reading, QTextCodec* codec, const CodePageTable* table,
                    Result* result) const;
    bool skipMark(ByteSource& source, Result* result) const;
    bool findLineEnd(ByteSource& source, const Utf16& utf16, ContentRewrite::LineEnd* lineEnd,
                     Result* result) const;

    const RuleList m_rules;
    const RewriteOptions m_options;
    const int m_pieceSize;
    const int m_blockSize;
    FileText::ByteOrderMark m_mark;
    QTextCodec* m_fallback = nullptr;
};
