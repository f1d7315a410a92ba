#pragma once

#include "rule.h"
#include "sizelimits.h"

#include <QByteArray>
#include <QVector>

#include <functional>

// Applies rules to a text: each rule replaces every occurrence of its keyword, scanning from the start,
// matches never overlapping and never searched again within the same rule; each rule works on the result
// of the ones before it. The text form follows QString::replace with Qt::CaseSensitive, including the
// empty-keyword cases; the UTF-8 byte form gives the same result for the rules it accepts.
namespace Substitution {

// False where a rule would make the text longer than limit code units; the text is then partly replaced.
// Each rule writes its result once, in time that grows with the text and its result.
bool apply(QString& text, const RuleList& rules, qint64 limit = SizeLimits::maxTextUnits);
// The same, and (*matches)[i] becomes the number of occurrences rule i replaced in the text the rules before
// it left (an empty keyword counts every position, the text's length + 1).
bool apply(QString& text, const RuleList& rules, QVector<int>* matches,
           qint64 limit = SizeLimits::maxTextUnits);
// One rule, as QString::replace does it, and *count the occurrences it replaced. spare takes the old text and
// lends its memory to the next call's result. False, with the text unchanged, where the result would be
// longer than limit code units.
bool replaceAll(QString& text, const QString& keyword, const QString& replacement, QString* spare, int* count,
                qint64 limit = SizeLimits::maxTextUnits);

struct ByteRule
{
    QByteArray keyword;
    QByteArray replacement;
};
using ByteRuleList = QVector<ByteRule>;

// A rule's side in the bytes of an encoding; false where the encoding cannot hold it.
using Encoder = std::function<bool(const QString& text, QByteArray* bytes)>;

// The rules in the bytes of an encoding, or false when a rule cannot be applied to those bytes with the same
// result as on the text: an empty keyword (it inserts between UTF-16 code units) or a side encode refuses.
// Rules that can change nothing are left out, unless everyRule asks for one byte rule per rule (for counting
// matches; the rule that is empty on both sides is then refused, like any empty keyword).
bool toByteRules(const RuleList& rules, const Encoder& encode, ByteRuleList* byteRules,
                 bool everyRule = false);
// The same in UTF-8, which holds every character; a lone surrogate is none.
bool toUtf8Rules(const RuleList& rules, ByteRuleList* byteRules, bool everyRule = false);

// For valid UTF-8 text and rules from toUtf8Rules. False where a rule would make the text longer than limit
// bytes; the text is then partly replaced.
bool apply(QByteArray& utf8, const ByteRuleList& rules, qint64 limit = SizeLimits::maxFileBytes);
// The same with matches counted as for the text.
bool apply(QByteArray& utf8, const ByteRuleList& rules, QVector<int>* matches,
           qint64 limit = SizeLimits::maxFileBytes);

// Every occurrence of a non-empty keyword replaced. The text is copied only when the keyword occurs. False,
// with the text unchanged, where the result would be longer than limit bytes.
bool replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement,
                qint64 limit = SizeLimits::maxFileBytes);
// The same with buffers kept from call to call: spare takes the old text and lends its memory to the next
// call's result; matches is scratch space.
bool replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement, QByteArray* spare,
                QVector<int>* matches, qint64 limit = SizeLimits::maxFileBytes);

} // namespace Substitution
