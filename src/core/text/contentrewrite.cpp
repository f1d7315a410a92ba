#include "contentrewrite.h"

#include "autoencoding.h"
#include "rewrite.h"
#include "utf8bytes.h"

#include <QTextCodec>

#include <cstring>

namespace {

QByteArray encodedWithoutHeader(QTextCodec* codec, const QString& text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->fromUnicode(text.constData(), text.size(), &state);
}

bool isUnicode(const QTextCodec* codec)
{
    const int mib = codec->mibEnum();
    return mib == 106 || (mib >= 1013 && mib <= 1019);
}

} // namespace

namespace ContentRewrite {

Result rewrite(const QByteArray& content, const RuleList& rules, const RewriteOptions& options, bool wantText)
{
    Result result;
    QTextCodec* codec = options.codec;
    if (!codec)
        codec = AutoEncoding::codecFor(content,
                                       options.fallback ? options.fallback : AutoEncoding::defaultFallback());
    const FileText::ByteOrderMark mark = FileText::byteOrderMark(content);
    result.read = mark.codec ? mark.codec : codec;
    result.written = codec;

    Rewrite::Result rewritten =
        Rewrite::rewrite(content, rules, codec, wantText, options.countMatches ? &result.matches : nullptr);
    result.error = rewritten.error;
    result.text = rewritten.text;
    result.hasText = rewritten.hasText;
    if (result.error != FileText::Error::None)
        return result;
    result.bytes = rewritten.bytes;

    const bool lineFeeds = options.lineEnds == RewriteOptions::LineEnds::Lf ||
                           (options.lineEnds == RewriteOptions::LineEnds::Keep &&
                            firstLineEndIsLf(content, result.read, mark.length));
    if (lineFeeds)
        result.bytes = withLineFeeds(result.bytes, codec);
    if (mark.codec && (!options.codec || options.keepByteOrderMark) && isUnicode(codec))
        result.bytes.prepend(byteOrderMarkFor(codec));
    return result;
}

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
        return Utf8Bytes::withoutCarriageReturns(bytes); // any byte 13 is one: no encoding uses it otherwise
    // UTF-16 and UTF-32: code units of two or four bytes, compared at their own boundaries only.
    const int unit = carriageReturn.size();
    QByteArray result;
    result.reserve(bytes.size());
    for (int at = 0; at + unit <= bytes.size(); at += unit) {
        if (std::memcmp(bytes.constData() + at, carriageReturn.constData(), size_t(unit)) != 0)
            result.append(bytes.constData() + at, unit);
    }
    result.append(bytes.constData() + bytes.size() - bytes.size() % unit, bytes.size() % unit);
    return result;
}

bool firstLineEndIsLf(const QByteArray& content, QTextCodec* codec, int markLength)
{
    // Decoded piece by piece: the first line end is usually near the start of even a large file.
    constexpr int piece = 4096;
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QChar previous;
    for (int at = markLength; at < content.size(); at += piece) {
        const QString text =
            codec->toUnicode(content.constData() + at, qMin(piece, content.size() - at), &state);
        for (const QChar c : text) {
            if (c == QLatin1Char('\n'))
                return previous != QLatin1Char('\r');
            previous = c;
        }
    }
    return false;
}

} // namespace ContentRewrite
