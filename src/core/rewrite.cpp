/*
 * Applies a rule list to file content held in memory and returns the new bytes or an error.
 * rewrite() first tries to work on the encoded bytes, by the UTF-8 or the code page way depending
 * on the codec. Where that way declines, viaText() decodes, substitutes and encodes again.
 */
#include "rewrite.h"

#include "byterulepipeline.h"
#include "codepagerewrite.h"
#include "sizelimits.h"
#include "substitution.h"
#include "utf8bytes.h"

#include <QTextCodec>

#include <cstring>

namespace {

const int utf8Mib = 106;

// Unlike QString::fromUtf8, keeps a U+FEFF at the start: it is text here, the file's own mark is gone.
QString fromUtf8Verbatim(const QByteArray& utf8)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(utf8Mib)->toUnicode(utf8.constData(), utf8.size(), &state);
}

} // namespace

namespace Rewrite {

Result rewrite(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText)
{
    Result result;
    // False means the byte way does not apply and its result is dropped; true means the result is
    // final, errors included.
    if (codec->mibEnum() == utf8Mib ? viaUtf8Bytes(content, rules, wantText, &result)
                                    : viaCodePageBytes(content, rules, codec, wantText, &result))
        return result;
    return viaText(content, rules, codec, wantText);
}

Result viaText(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText)
{
    Result result;
    QString text;
    result.error = FileText::decode(content, codec, &text);
    if (result.error != FileText::Error::None)
        return result;
    if (!Substitution::apply(text, rules)) {
        result.error = FileText::Error::ResultTooLarge;
        return result;
    }
    result.error = FileText::encode(text, codec, &result.bytes);
    // Set even when encoding failed, so hasText says nothing about success.
    if (wantText) {
        result.text = text;
        result.hasText = true;
    }
    return result;
}

bool viaUtf8Bytes(const QByteArray& content, const RuleList& rules, bool wantText, Result* result)
{
    const FileText::ByteOrderMark mark = FileText::byteOrderMark(content);
    if (mark.isWide)
        return false;
    Substitution::ByteRuleList byteRules;
    if (!Substitution::toUtf8Rules(rules, &byteRules))
        return false;

    *result = Result();
    const char* const data = content.constData() + mark.length;
    const int size = content.size() - mark.length;
    // A zero byte is valid UTF-8, so the check below would let it through.
    if (std::memchr(data, '\0', size)) {
        result->error = FileText::Error::NotText;
        return true;
    }
    if (!Utf8Bytes::isValid(data, size)) {
        result->error = FileText::Error::Undecodable;
        return true;
    }
    // The text after the rules exists only in the whole-text way, and only where it fits in a string.
    if (wantText && size <= SizeLimits::maxTextUnits) {
        QByteArray text = Utf8Bytes::withoutCarriageReturns(mark.length ? content.mid(mark.length) : content);
        // The rules change a copy. If their result outgrows maxTextUnits, the pipeline below
        // starts again from the untouched input and the result carries no text. With a three-byte
        // mark before "a\r\n", size is 3 and the rules see "a\n".
        if (Substitution::apply(text, byteRules, SizeLimits::maxTextUnits)) {
            result->text = fromUtf8Verbatim(text);
            result->hasText = true;
            result->bytes = Utf8Bytes::withCrLf(text);
            return true;
        }
    }
    if (!ByteRulePipeline(byteRules).run(data, size, &result->bytes))
        result->error = FileText::Error::ResultTooLarge;
    return true;
}

} // namespace Rewrite
