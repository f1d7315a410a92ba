#include "codepagerewrite.h"

#include "codepagerulepipeline.h"
#include "codepagetable.h"
#include "sizelimits.h"

#include <cstring>

namespace {

// The rules in the code page, as Substitution::toUtf8Rules makes them in UTF-8: rules that can change
// nothing left out; false for an empty keyword or a character the table lacks.
bool codePageRules(const CodePageTable& table, const RuleList& rules, Substitution::ByteRuleList* byteRules)
{
    byteRules->reserve(rules.size());
    for (const Rule& rule : rules) {
        if (rule.first.isEmpty() && rule.second.isEmpty())
            continue;
        if (rule.first.isEmpty())
            return false;
        if (rule.first == rule.second)
            continue;
        Substitution::ByteRule byteRule;
        if (!table.encode(rule.first, &byteRule.keyword) || !table.encode(rule.second, &byteRule.replacement))
            return false;
        byteRules->append(byteRule);
    }
    return true;
}

} // namespace

namespace Rewrite {

bool viaCodePageBytes(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText,
                      Result* result)
{
    // The text after the rules exists only on the way through the text, and only where it fits in a string.
    if ((wantText && content.size() <= SizeLimits::maxTextUnits) || FileText::byteOrderMark(content).codec)
        return false;
    const CodePageTable* const table = CodePageTable::of(codec);
    Substitution::ByteRuleList byteRules;
    if (!table || !codePageRules(*table, rules, &byteRules))
        return false;
    if (std::memchr(content.constData(), '\0', size_t(content.size()))) {
        *result = Result();
        result->error = FileText::Error::NotText;
        return true;
    }
    // Which fault invalid bytes are, if any (GB18030's four-byte characters are none), the codec decides.
    if (!table->isValid(content.constData(), content.size()))
        return false;
    *result = Result();
    if (!CodePageRulePipeline(*table, byteRules).run(content.constData(), content.size(), &result->bytes))
        result->error = FileText::Error::ResultTooLarge;
    return true;
}

} // namespace Rewrite
