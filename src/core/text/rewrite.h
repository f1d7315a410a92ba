#pragma once

#include "filetext.h"
#include "rule.h"
#include "sizelimits.h"

#include <QByteArray>
#include <QString>

class QTextCodec;

// One file's content, bytes in, bytes out: decode, apply the rules, encode. Two ways that give the same
// bytes: through the text in UTF-16, which serves every encoding and every rule, and directly on UTF-8
// bytes, which serves the common case several times faster.
namespace Rewrite {

struct Result
{
    FileText::Error error = FileText::Error::None;
    QByteArray bytes;     // the new content, when error is None
    QString text;         // the text after the rules, before line ends are expanded; only when asked for
    bool hasText = false; // false also when asked for, for a text too large to hold as a string
};

// The faster way where it applies, else the way through the text. With matches, (*matches)[i] becomes the
// number of occurrences rule i replaced (all 0 when the content could not be decoded).
// On the ways on the bytes, a result larger than limit is ResultTooLarge.
Result rewrite(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText,
               QVector<int>* matches = nullptr, qint64 limit = SizeLimits::maxFileBytes);

Result viaText(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText,
               QVector<int>* matches = nullptr);

// For the UTF-8 setting. False, with nothing done, where the bytes or rules need the way through the text:
// a UTF-16 or UTF-32 byte-order mark, or rules that toUtf8Rules refuses. Without wantText the rules run
// block by block (ByteRulePipeline); the text after the rules, when wanted, needs the whole-text way.
// Up to SizeLimits::maxFileBytes in and out, where the way through the text takes SizeLimits::maxTextUnits.
bool viaUtf8Bytes(const QByteArray& content, const RuleList& rules, bool wantText, Result* result,
                  QVector<int>* matches = nullptr, qint64 limit = SizeLimits::maxFileBytes);

} // namespace Rewrite
