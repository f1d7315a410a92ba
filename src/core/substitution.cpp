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
    for (const ByteRule& rule : rules)
        replaceAll(utf8, rule.keyword, rule.replacement);
}

void replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement)
{
    const KeywordFinder finder(keyword);
    int at = finder.indexIn(text);
    if (at < 0)
        return;
    QVector<int> matches;
    for (; at >= 0; at = finder.indexIn(text, at + keyword.size()))
        matches.append(at);

    const int keywordSize = keyword.size();
    const int replacementSize = replacement.size();
    QByteArray result(text.size() + matches.size() * (replacementSize - keywordSize), Qt::Uninitialized);
    char* out = result.data();
    const char* const in = text.constData();
    int from = 0;
    for (const int match : qAsConst(matches)) {
        std::memcpy(out, in + from, match - from);
        out += match - from;
        std::memcpy(out, replacement.constData(), replacementSize);
        out += replacementSize;
        from = match + keywordSize;
    }
    std::memcpy(out, in + from, text.size() - from);
    text = result;
}

} // namespace Substitution
