#pragma once

#include "rule.h"

#include <QByteArray>
#include <QVector>

// Applies rules to a text: each rule replaces every occurrence of its keyword, scanning from the start,
// matches never overlapping and never searched again within the same rule; each rule works on the result
// of the ones before it. The text form follows QString::replace with Qt::CaseSensitive, including the
// empty-keyword cases; the UTF-8 byte form gives the same result for the rules it accepts.
namespace Substitution {

// With matches, (*matches)[i] becomes the number of occurrences rule i replaced in the text the rules before
// it left (an empty keyword counts every position, the text's length + 1).
void apply(QString& text, const RuleList& rules, QVector<int>* matches = nullptr);

struct ByteRule
{
    QByteArray keyword;
    QByteArray replacement;
};
using ByteRuleList = QVector<ByteRule>;

// The rules in UTF-8, or false when a rule cannot be applied to UTF-8 bytes with the same result as on
// the text: an empty keyword (it inserts between UTF-16 code units) or a lone surrogate in a rule.
// Rules that can change nothing are left out, unless everyRule asks for one byte rule per rule (for counting
// matches; the rule that is empty on both sides is then refused, like any empty keyword).
bool toUtf8Rules(const RuleList& rules, ByteRuleList* byteRules, bool everyRule = false);

// For valid UTF-8 text and rules from toUtf8Rules; matches as for the text.
void apply(QByteArray& utf8, const ByteRuleList& rules, QVector<int>* matches = nullptr);

// Every occurrence of a non-empty keyword replaced; returns how many. The text is copied only when the
// keyword occurs.
int replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement);
// The same with buffers kept from call to call: spare takes the old text and lends its memory to the next
// call's result; matches is scratch space.
int replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement, QByteArray* spare,
               QVector<int>* matches);

} // namespace Substitution
