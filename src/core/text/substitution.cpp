#include "substitution.h"

#include "keywordfinder.h"

#include <algorithm>
#include <cstring>

namespace Substitution {

namespace {

int countOf(const QString& text, const QString& keyword)
{
    if (keyword.isEmpty())
        return text.size() + 1; // between every two code units, and at both ends
    int count = 0;
    for (int at = text.indexOf(keyword); at >= 0; at = text.indexOf(keyword, at + keyword.size()))
        ++count;
    return count;
}

// QString::replace computes the new size in int: it must be known to fit before. Only a text that could
// outgrow the limit is counted first.
bool fits(const QString& text, const Rule& rule, qint64 limit)
{
    const qint64 keywordSize = rule.first.size();
    const qint64 replacementSize = rule.second.size();
    if (SizeLimits::worstSizeAfterRule(text.size(), keywordSize, replacementSize, limit) >= 0)
        return true;
    return SizeLimits::sizeAfterReplacing(text.size(), countOf(text, rule.first), keywordSize,
                                          replacementSize, limit) >= 0;
}

} // namespace

bool apply(QString& text, const RuleList& rules, qint64 limit)
{
    for (const Rule& rule : rules) {
        if (!fits(text, rule, limit))
            return false;
        text.replace(rule.first, rule.second, Qt::CaseSensitive);
    }
    return true;
}

bool apply(QString& text, const RuleList& rules, QVector<int>* matches, qint64 limit)
{
    if (!matches)
        return apply(text, rules, limit);
    matches->fill(0, rules.size());
    for (int i = 0; i < rules.size(); ++i) {
        const Rule& rule = rules.at(i);
        if (!fits(text, rule, limit))
            return false;
        // Where the rule changes the length, the change tells the count without a scan of its own.
        const int growth = rule.second.size() - rule.first.size();
        if (growth != 0) {
            const int before = text.size();
            text.replace(rule.first, rule.second, Qt::CaseSensitive);
            (*matches)[i] = (text.size() - before) / growth;
        } else {
            (*matches)[i] = countOf(text, rule.first);
            if ((*matches)[i] > 0)
                text.replace(rule.first, rule.second, Qt::CaseSensitive);
        }
    }
    return true;
}

bool toByteRules(const RuleList& rules, const Encoder& encode, ByteRuleList* byteRules, bool everyRule)
{
    byteRules->clear();
    byteRules->reserve(rules.size());
    for (const Rule& rule : rules) {
        if (rule.first.isEmpty() && rule.second.isEmpty() && !everyRule)
            continue;
        if (rule.first.isEmpty())
            return false;
        if (rule.first == rule.second && !everyRule)
            continue;
        ByteRule byteRule;
        if (!encode(rule.first, &byteRule.keyword) || !encode(rule.second, &byteRule.replacement))
            return false;
        byteRules->append(byteRule);
    }
    return true;
}

bool toUtf8Rules(const RuleList& rules, ByteRuleList* byteRules, bool everyRule)
{
    const auto utf8 = [](const QString& text, QByteArray* bytes) {
        if (!text.isValidUtf16())
            return false;
        *bytes = text.toUtf8();
        return true;
    };
    return toByteRules(rules, utf8, byteRules, everyRule);
}

bool apply(QByteArray& utf8, const ByteRuleList& rules, qint64 limit)
{
    return apply(utf8, rules, nullptr, limit);
}

bool apply(QByteArray& utf8, const ByteRuleList& rules, QVector<int>* matches, qint64 limit)
{
    // One spare buffer and one match list serve all rules: a fresh buffer per rule costs a large file more
    // in page faults than the copying itself.
    QByteArray spare;
    QVector<int> positions;
    if (matches)
        matches->fill(0, rules.size());
    for (int i = 0; i < rules.size(); ++i) {
        positions.clear(); // left as it was where the keyword does not occur
        if (!replaceAll(utf8, rules.at(i).keyword, rules.at(i).replacement, &spare, &positions, limit))
            return false;
        if (matches)
            (*matches)[i] = positions.size();
    }
    return true;
}

bool replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement, qint64 limit)
{
    QByteArray spare;
    QVector<int> matches;
    return replaceAll(text, keyword, replacement, &spare, &matches, limit);
}

bool replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement, QByteArray* spare,
                QVector<int>* matches, qint64 limit)
{
    const KeywordFinder finder(keyword);
    int at = finder.indexIn(text);
    if (at < 0)
        return text.size() <= limit;
    matches->clear();
    // The match list is one block too; past this many matches it could not grow any further.
    const int maxMatches = 400 * 1024 * 1024;
    for (; at >= 0; at = finder.indexIn(text, at + keyword.size())) {
        if (matches->size() == maxMatches)
            return false;
        matches->append(at);
    }

    const int keywordSize = keyword.size();
    const int replacementSize = replacement.size();
    const qint64 newSize =
        SizeLimits::sizeAfterReplacing(text.size(), matches->size(), keywordSize, replacementSize, limit);
    if (newSize < 0)
        return false;
    const int size = int(newSize);
    if (spare->isDetached() && spare->capacity() >= size) {
        spare->resize(size);
    } else {
        // Some room to spare, so the next rules that lengthen the text a little need no new buffer.
        *spare = QByteArray();
        spare->reserve(int(std::min(limit, newSize + newSize / 16)));
        spare->resize(size);
    }
    char* out = spare->data();
    const char* const in = text.constData();
    int from = 0;
    for (const int match : qAsConst(*matches)) {
        std::memcpy(out, in + from, match - from);
        out += match - from;
        std::memcpy(out, replacement.constData(), replacementSize);
        out += replacementSize;
        from = match + keywordSize;
    }
    std::memcpy(out, in + from, text.size() - from);
    text.swap(*spare);
    return true;
}

} // namespace Substitution
