#include "substitution.h"

#include "keywordfinder.h"

#include <cstring>

namespace {

// Occurrences as the replacement finds them: each search resumes after the last match, so "aa" occurs twice
// in "aaaaa" (QString::count finds it four times, overlapping). An empty keyword is found at every position.
int replacedCount(const QString& text, const QString& keyword)
{
    if (keyword.isEmpty())
        return text.size() + 1;
    int count = 0;
    for (int at = text.indexOf(keyword, 0, Qt::CaseSensitive); at >= 0;
         at = text.indexOf(keyword, at + keyword.size(), Qt::CaseSensitive))
        ++count;
    return count;
}

} // namespace

namespace Substitution {

void apply(QString& text, const RuleList& rules, QVector<int>* matches)
{
    if (!matches) {
        for (const Rule& rule : rules)
            text.replace(rule.first, rule.second, Qt::CaseSensitive);
        return;
    }
    matches->fill(0, rules.size());
    for (int i = 0; i < rules.size(); ++i) {
        const Rule& rule = rules.at(i);
        // Where the rule changes the length, the change tells the count without a scan of its own.
        const int growth = rule.second.size() - rule.first.size();
        if (growth != 0) {
            const int before = text.size();
            text.replace(rule.first, rule.second, Qt::CaseSensitive);
            (*matches)[i] = (text.size() - before) / growth;
        } else {
            (*matches)[i] = replacedCount(text, rule.first);
            if ((*matches)[i] > 0)
                text.replace(rule.first, rule.second, Qt::CaseSensitive);
        }
    }
}

bool toUtf8Rules(const RuleList& rules, ByteRuleList* byteRules, bool everyRule)
{
    byteRules->clear();
    byteRules->reserve(rules.size());
    for (const Rule& rule : rules) {
        if (rule.first.isEmpty() && rule.second.isEmpty() && !everyRule)
            continue;
        if (rule.first.isEmpty() || !rule.first.isValidUtf16() || !rule.second.isValidUtf16())
            return false;
        if (rule.first == rule.second && !everyRule)
            continue;
        byteRules->append({rule.first.toUtf8(), rule.second.toUtf8()});
    }
    return true;
}

void apply(QByteArray& utf8, const ByteRuleList& rules, QVector<int>* matches)
{
    // One spare buffer and one match list serve all rules: a fresh buffer per rule costs a large file more
    // in page faults than the copying itself.
    QByteArray spare;
    QVector<int> positions;
    if (matches)
        matches->fill(0, rules.size());
    for (int i = 0; i < rules.size(); ++i) {
        const int count = replaceAll(utf8, rules.at(i).keyword, rules.at(i).replacement, &spare, &positions);
        if (matches)
            (*matches)[i] = count;
    }
}

int replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement)
{
    QByteArray spare;
    QVector<int> matches;
    return replaceAll(text, keyword, replacement, &spare, &matches);
}

int replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement, QByteArray* spare,
               QVector<int>* matches)
{
    const KeywordFinder finder(keyword);
    int at = finder.indexIn(text);
    if (at < 0)
        return 0;
    matches->clear();
    for (; at >= 0; at = finder.indexIn(text, at + keyword.size()))
        matches->append(at);

    const int keywordSize = keyword.size();
    const int replacementSize = replacement.size();
    const int size = text.size() + matches->size() * (replacementSize - keywordSize);
    if (spare->isDetached() && spare->capacity() >= size) {
        spare->resize(size);
    } else {
        // Some room to spare, so the next rules that lengthen the text a little need no new buffer.
        *spare = QByteArray();
        spare->reserve(size + size / 16);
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
    return matches->size();
}

} // namespace Substitution
