/*
 * Turns a file's bytes into new bytes under a list of rules. rewrite tries the way on bytes that
 * suits the codec, and only when that returns false does the content go through UTF-16 text. True
 * means the outcome is final, even where the result holds an error.
 */
#include "rewrite.h"

#include "byterulepipeline.h"
#include "codepagerewrite.h"
#include "sizelimits.h"
#include "substitution.h"
#include "utf8bytes.h"

#include <QTextCodec>

#include <algorithm>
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

Result rewrite(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText,
               QVector<int>* matches, qint64 limit)
{
    Result result;
    if (codec->mibEnum() == utf8Mib
            ? viaUtf8Bytes(content, rules, wantText, &result, matches, limit)
            : viaCodePageBytes(content, rules, codec, wantText, &result, matches, limit))
        return result;
    return viaText(content, rules, codec, wantText, matches);
}

Result viaText(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText,
               QVector<int>* matches)
{
    Result result;
    QString text;
    // Done before decoding, so that a failure there still leaves one zero per rule.
    if (matches)
        matches->fill(0, rules.size());
    result.error = FileText::decode(content, codec, &text);
    if (result.error != FileText::Error::None)
        return result;
    if (!Substitution::apply(text, rules, matches)) {
        result.error = FileText::Error::ResultTooLarge;
        return result;
    }
    result.error = FileText::encode(text, codec, &result.bytes);
    // The text is handed over even when encoding it failed, so hasText does not imply that error
    // is None.
    if (wantText) {
        result.text = text;
        result.hasText = true;
    }
    return result;
}

bool viaUtf8Bytes(const QByteArray& content, const RuleList& rules, bool wantText, Result* result,
                  QVector<int>* matches, qint64 limit)
{
    const FileText::ByteOrderMark mark = FileText::byteOrderMark(content);
    if (mark.isWide)
        return false;
    // Counting needs one byte rule per rule.
    Substitution::ByteRuleList byteRules;
    // Both refusals come before matches and *result are touched, so the caller can start afresh
    // another way.
    if (!Substitution::toUtf8Rules(rules, &byteRules, matches != nullptr))
        return false;
    if (matches)
        matches->fill(0, rules.size());

    *result = Result();
    // Checks and rules see only what follows the mark, so no rule can match it.
    const char* const data = content.constData() + mark.length;
    const int size = content.size() - mark.length;
    // A zero byte is valid UTF-8 and needs a test of its own; coming first, it makes NotText win
    // over Undecodable.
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
        // UTF-8 never has fewer bytes than the same text has UTF-16 units (three to one for a
        // common Chinese character, four to two for an emoji), so a cap in bytes also keeps the
        // string within maxTextUnits.
        if (Substitution::apply(text, byteRules, matches, std::min(limit, SizeLimits::maxTextUnits))) {
            result->text = fromUtf8Verbatim(text);
            result->hasText = true;
            result->bytes = Utf8Bytes::withCrLf(text);
            return true;
        }
        // A result too large for a string may still be within limit, so the pipeline starts again
        // from data and hasText stays false. Counts from the abandoned attempt must not remain if
        // the pipeline fails too.
        if (matches)
            matches->fill(0, rules.size());
    }
    ByteRulePipeline pipeline(byteRules);
    if (!pipeline.run(data, size, &result->bytes, limit))
        result->error = FileText::Error::ResultTooLarge;
    else if (matches)
        *matches = pipeline.matches();
    return true;
}

} // namespace Rewrite
