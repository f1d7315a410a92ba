#pragma once

#include "filetext.h"
#include "rewriteoptions.h"
#include "rule.h"
#include "sizelimits.h"
#include "unconvertible.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QTextCodec;

// One file's content rewritten in the form the options ask for: the encoding chosen (or found), the rules
// applied through Rewrite, then the line ends and the byte-order mark. With the default options the bytes
// are exactly Rewrite's. A conversion (RewriteOptions::convertTo) turns the content into the target
// encoding first, with the target's mark, and then rewrites it as content read in that encoding: the rules
// run on the converted text, and a character the target cannot hold fails the content, named.
namespace ContentRewrite {

struct Result
{
    FileText::Error error = FileText::Error::None;
    QByteArray bytes;
    QString text; // as Rewrite::Result::text
    bool hasText = false;
    QTextCodec* read = nullptr;    // the encoding the content was read in (its mark's, where it has one)
    QTextCodec* written = nullptr; // the encoding of bytes
    QVector<int> matches;          // when counted
    bool converted = false;        // written in another encoding, or with another mark, than it was read in
    Unconvertible unconvertible;   // with error Unencodable in a conversion: the character that failed
};

// On the ways on the bytes, a result that would grow beyond limit bytes is not made: the error is then
// ResultTooLarge, and StreamRewrite makes it without holding it.
Result rewrite(const QByteArray& content, const RuleList& rules, const RewriteOptions& options, bool wantText,
               qint64 limit = SizeLimits::maxFileBytes);

// The mark that opens a file in codec, empty where the encoding has none of its own (all but UTF-8, UTF-16
// and UTF-32).
QByteArray byteOrderMarkFor(QTextCodec* codec);

// Every encoded carriage return removed; the content holds them only before line feeds.
QByteArray withLineFeeds(const QByteArray& bytes, QTextCodec* codec);
// Every encoded line feed removed; the content holds them only after carriage returns.
QByteArray withCarriageReturns(const QByteArray& bytes, QTextCodec* codec);

// Every carriage return that no line feed follows made a line feed, in code units of codec after a mark of
// markLength bytes; the content itself where it has none.
QByteArray withLoneCarriageReturnsAsLineFeeds(const QByteArray& content, QTextCodec* codec, int markLength);

enum class LineEnd
{
    None,
    CrLf,
    Lf,
    Cr, // a carriage return that no line feed follows
};
// The first line end of content, read in codec after a mark of markLength bytes.
LineEnd firstLineEnd(const QByteArray& content, QTextCodec* codec, int markLength);

} // namespace ContentRewrite
