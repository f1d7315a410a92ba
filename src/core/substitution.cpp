#include "substitution.h"

#include "keywordfinder.h"

#include <cstring>

namespace Substitution {

void apply(QString& text, const RuleList& rules)
{
    for (const Rule& rule : rules)
        text.replace(rule.first, rule.second, Qt::CaseSensitive);
}

bool toUtf8Rules(const RuleList& rules, ByteRuleList* byteRules)
{
    byteRules->clear();
    byteRules->reserve(rules.size());
    for (const Rule& rule : rules) {
        if (rule.first.isEmpty() && rule.second.isEmpty())
            continue;
        if (rule.first.isEmpty() || !rule.first.isValidUtf16() || !rule.second.isValidUtf16())
            return false;
        if (rule.first == rule.second)
            continue;
        byteRules->append({rule.first.toUtf8(), rule.second.toUtf8()});
    }
    return true;
}

void apply(QByteArray& utf8, const ByteRuleList& rules)
{
    // One spare buffer and one match list serve all rules: a fresh buffer per rule costs a large file more
    // in page faults than the copying itself.
    QByteArray spare;
    QVector<int> matches;
    for (const ByteRule& rule : rules)
        replaceAll(utf8, rule.keyword, rule.replacement, &spare, &matches);
}

void replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement)
{
    QByteArray spare;
    QVector<int> matches;
    replaceAll(text, keyword, replacement, &spare, &matches);
}

void replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement, QByteArray* spare,
                QVector<int>* matches)
{
    const KeywordFinder finder(keyword);
    int at = finder.indexIn(text);
    if (at < 0)
        return;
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
}

} // namespace Substitution
