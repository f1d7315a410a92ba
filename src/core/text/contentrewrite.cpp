#include "contentrewrite.h"

#include "encodingdetector.h"
#include "rewrite.h"
#include "substitution.h"
#include "transcoder.h"
#include "utf8bytes.h"

#include <QTextCodec>

#include <cstring>

namespace {

QByteArray encodedWithoutHeader(QTextCodec* codec, const QString& text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->fromUnicode(text.constData(), text.size(), &state);
}

// Where the next code unit equal to unit starts, at or after from (a unit boundary); -1 where none does.
int nextUnit(const QByteArray& bytes, const QByteArray& unit, int from)
{
    const int size = unit.size();
    if (size == 1) {
        if (from >= bytes.size())
            return -1;
        const void* found = std::memchr(bytes.constData() + from, unit.at(0), size_t(bytes.size() - from));
        return found ? int(static_cast<const char*>(found) - bytes.constData()) : -1;
    }
    for (int at = from; at + size <= bytes.size(); at += size) {
        if (std::memcmp(bytes.constData() + at, unit.constData(), size_t(size)) == 0)
            return at;
    }
    return -1;
}

bool isUnicode(const QTextCodec* codec)
{
    const int mib = codec->mibEnum();
    return mib == 106 || (mib >= 1013 && mib <= 1019);
}

// Every code unit of bytes that is unit dropped. UTF-16 and UTF-32 units are compared at their own boundaries
// only; a one-byte unit (a carriage return or line feed) is one wherever it stands: no encoding used here
// has those bytes inside a character.
QByteArray withoutUnit(const QByteArray& bytes, const QByteArray& unit)
{
    QByteArray result;
    result.reserve(bytes.size());
    int from = 0;
    for (int at = nextUnit(bytes, unit, 0); at >= 0; at = nextUnit(bytes, unit, at + unit.size())) {
        result.append(bytes.constData() + from, at - from);
        from = at + unit.size();
    }
    result.append(bytes.constData() + from, bytes.size() - from);
    return result;
}

// The content, read in from after a mark of markLength bytes, in the target encoding with the target's
// mark: false where it cannot be, with the reason in *result.
bool toTarget(const QByteArray& content, QTextCodec* from, int markLength, OutputEncoding::Target target,
              QByteArray* converted, ContentRewrite::Result* result)
{
    *converted = OutputEncoding::byteOrderMark(target);
    if (from->mibEnum() == OutputEncoding::codec(target)->mibEnum()) {
        converted->append(content.constData() + markLength, content.size() - markLength);
        return true;
    }
    // A piece at a time, so that no text larger than a piece is held.
    constexpr int piece = 1024 * 1024;
    Transcoder transcoder(from, target);
    converted->reserve(converted->size() + content.size() + content.size() / 2);
    for (int at = markLength; at < content.size(); at += piece) {
        if (!transcoder.convert(content.constData() + at, qMin(piece, content.size() - at), converted))
            break;
    }
    if (transcoder.finish(converted))
        return true;
    converted->clear();
    result->error = transcoder.error();
    result->unconvertible = transcoder.unconvertible();
    return false;
}

// The conversion: the content in the target encoding first, then the rules on it as on a file read in it.
ContentRewrite::Result convertAndRewrite(const QByteArray& content, const RuleList& rules,
                                         const RewriteOptions& options, bool wantText, qint64 limit)
{
    ContentRewrite::Result result;
    QTextCodec* codec = options.codec;
    if (!codec)
        codec = EncodingDetector(options.fallback).codecFor(content);
    const FileText::ByteOrderMark mark = FileText::byteOrderMark(content);
    QTextCodec* const read = mark.codec ? mark.codec : codec;
    QTextCodec* const target = OutputEncoding::codec(options.convertTo);
    result.read = read;
    result.written = target;
    QByteArray converted;
    if (!toTarget(content, read, mark.length, options.convertTo, &converted, &result))
        return result;
    if (converted.size() > limit) {
        result.error = FileText::Error::ResultTooLarge;
        return result;
    }

    RewriteOptions inTarget = options;
    inTarget.codec = target;
    inTarget.convertTo = OutputEncoding::Target::Keep;
    inTarget.keepByteOrderMark = !OutputEncoding::byteOrderMark(options.convertTo).isEmpty();
    result = ContentRewrite::rewrite(converted, rules, inTarget, wantText, limit);
    result.read = read;
    result.converted =
        read->mibEnum() != target->mibEnum() || inTarget.keepByteOrderMark != (mark.length > 0);
    // A character the target lacks came in through a rule: found in the text the rules make.
    QString text;
    if (result.error == FileText::Error::Unencodable &&
        FileText::decode(converted, target, &text) == FileText::Error::None &&
        Substitution::apply(text, rules))
        result.unconvertible = Transcoder::locate(text, target, OutputEncoding::shownName(options.convertTo));
    return result;
}

// The content read in codec, the one encoding tried.
ContentRewrite::Result rewriteIn(QTextCodec* codec, const QByteArray& content, const RuleList& rules,
                                 const RewriteOptions& options, bool wantText, qint64 limit);

} // namespace

namespace ContentRewrite {

Result rewrite(const QByteArray& content, const RuleList& rules, const RewriteOptions& options, bool wantText,
               qint64 limit)
{
    if (options.convertTo != OutputEncoding::Target::Keep)
        return convertAndRewrite(content, rules, options, wantText, limit);
    if (options.codec)
        return rewriteIn(options.codec, content, rules, options, wantText, limit);
    // Found per file: each encoding the detector suggests, until one reads the content; the rewrite's own
    // decoding is the check.
    const EncodingDetector detector(options.fallback);
    const QVector<QTextCodec*> candidates = detector.codecsToTry(content);
    Result refused; // as the fallback refuses it, where none reads it
    for (QTextCodec* candidate : candidates) {
        Result result = rewriteIn(candidate, content, rules, options, wantText, limit);
        if (result.error != FileText::Error::Undecodable)
            return result;
        if (candidate == detector.fallback() || candidates.size() == 1)
            refused = result;
    }
    return refused;
}

} // namespace ContentRewrite

namespace {

ContentRewrite::Result rewriteIn(QTextCodec* codec, const QByteArray& content, const RuleList& rules,
                                 const RewriteOptions& options, bool wantText, qint64 limit)
{
    using namespace ContentRewrite;
    Result result;
    const FileText::ByteOrderMark mark = FileText::byteOrderMark(content);
    result.read = mark.codec ? mark.codec : codec;
    result.written = codec;

    // Kept line ends are the file's own: a lone carriage return is a line end there, for the rules as well,
    // where the window's form drops it.
    const bool keep = options.lineEnds == RewriteOptions::LineEnds::Keep;
    LineEnd lineEnd = options.lineEnds == RewriteOptions::LineEnds::Lf ? LineEnd::Lf : LineEnd::CrLf;
    if (keep)
        lineEnd = firstLineEnd(content, result.read, mark.length);
    const QByteArray source =
        keep ? withLoneCarriageReturnsAsLineFeeds(content, result.read, mark.length) : content;

    Rewrite::Result rewritten = Rewrite::rewrite(source, rules, codec, wantText,
                                                 options.countMatches ? &result.matches : nullptr, limit);
    result.error = rewritten.error;
    result.text = rewritten.text;
    result.hasText = rewritten.hasText;
    if (result.error != FileText::Error::None)
        return result;
    result.bytes = rewritten.bytes;

    if (lineEnd == LineEnd::Lf)
        result.bytes = withLineFeeds(result.bytes, codec);
    else if (lineEnd == LineEnd::Cr)
        result.bytes = withCarriageReturns(result.bytes, codec);
    if (mark.codec && (!options.codec || options.keepByteOrderMark) && isUnicode(codec))
        result.bytes.prepend(byteOrderMarkFor(codec));
    if (result.bytes.size() > limit) {
        result.bytes.clear();
        result.error = FileText::Error::ResultTooLarge;
    }
    return result;
}

} // namespace

namespace ContentRewrite {

QByteArray byteOrderMarkFor(QTextCodec* codec)
{
    if (!isUnicode(codec))
        return QByteArray();
    return encodedWithoutHeader(codec, QString(QChar(0xFEFF)));
}

QByteArray withLineFeeds(const QByteArray& bytes, QTextCodec* codec)
{
    const QByteArray carriageReturn = encodedWithoutHeader(codec, QStringLiteral("\r"));
    if (carriageReturn == QByteArray("\r"))
        return Utf8Bytes::withoutCarriageReturns(bytes);
    return withoutUnit(bytes, carriageReturn);
}

QByteArray withCarriageReturns(const QByteArray& bytes, QTextCodec* codec)
{
    return withoutUnit(bytes, encodedWithoutHeader(codec, QStringLiteral("\n")));
}

QByteArray withLoneCarriageReturnsAsLineFeeds(const QByteArray& content, QTextCodec* codec, int markLength)
{
    const QByteArray carriageReturn = encodedWithoutHeader(codec, QStringLiteral("\r"));
    const QByteArray lineFeed = encodedWithoutHeader(codec, QStringLiteral("\n"));
    const int unit = carriageReturn.size();
    if (unit == 0 || lineFeed.size() != unit)
        return content;
    const auto isAt = [&content, unit](int at, const QByteArray& what) {
        return at + unit <= content.size() &&
               std::memcmp(content.constData() + at, what.constData(), size_t(unit)) == 0;
    };
    QByteArray result = content; // copied at the first change only
    for (int at = nextUnit(content, carriageReturn, markLength); at >= 0;
         at = nextUnit(content, carriageReturn, at + unit)) {
        if (!isAt(at + unit, lineFeed))
            std::memcpy(result.data() + at, lineFeed.constData(), size_t(unit));
    }
    return result;
}

LineEnd firstLineEnd(const QByteArray& content, QTextCodec* codec, int markLength)
{
    // Decoded piece by piece: the first line end is usually near the start of even a large file.
    constexpr int piece = 4096;
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    bool afterCarriageReturn = false;
    for (int at = markLength; at < content.size(); at += piece) {
        const QString text =
            codec->toUnicode(content.constData() + at, qMin(piece, content.size() - at), &state);
        for (const QChar c : text) {
            if (afterCarriageReturn)
                return c == QLatin1Char('\n') ? LineEnd::CrLf : LineEnd::Cr;
            if (c == QLatin1Char('\n'))
                return LineEnd::Lf;
            afterCarriageReturn = c == QLatin1Char('\r');
        }
    }
    return afterCarriageReturn ? LineEnd::Cr : LineEnd::None;
}

} // namespace ContentRewrite
