#include "codepagerewrite.h"

#include "codepagerulepipeline.h"
#include "codepagetable.h"
#include "sizelimits.h"

#include <cstring>

namespace {

// The rules in the code page, as Substitution::toUtf8Rules makes them in UTF-8: rules that can change
// nothing left out unless every rule is wanted (for counting); false for an empty keyword or a character
// the table lacks.
bool codePageRules(const CodePageTable& table, const RuleList& rules, Substitution::ByteRuleList* byteRules,
                   bool everyRule)
{
    byteRules->reserve(rules.size());
    for (const Rule& rule : rules) {
        if (rule.first.isEmpty() && rule.second.isEmpty() && !everyRule)
            continue;
        if (rule.first.isEmpty())
            return false;
        if (rule.first == rule.second && !everyRule)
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
                      Result* result, QVector<int>* matches)
{
    // The text after the rules exists only on the way through the text, and only where it fits in a string.
    if ((wantText && content.size() <= SizeLimits::maxTextUnits) || FileText::byteOrderMark(content).codec)
        return false;
    const CodePageTable* const table = CodePageTable::of(codec);
    Substitution::ByteRuleList byteRules;
    if (!table || !codePageRules(*table, rules, &byteRules, matches != nullptr))
        return false;
    const bool notText = std::memchr(content.constData(), '\0', size_t(content.size())) != nullptr;
    // Which fault invalid bytes are, if any (GB18030's four-byte characters are none), the codec decides.
    if (!notText && !table->isValid(content.constData(), content.size()))
        return false;
    *result = Result();
    if (matches)
        matches->fill(0, rules.size());
    if (notText) {
        result->error = FileText::Error::NotText;
        return true;
    }
    CodePageRulePipeline pipeline(*table, byteRules);
    if (!pipeline.run(content.constData(), content.size(), &result->bytes))
        result->error = FileText::Error::ResultTooLarge;
    else if (matches)
        *matches = pipeline.matches();
    return true;
}

} // namespace Rewrite
