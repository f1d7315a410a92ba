#include "codepagerewrite.h"

#include "codepagerulepipeline.h"
#include "codepagetable.h"
#include "sizelimits.h"

#include <cstring>

namespace Rewrite {

bool viaCodePageBytes(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText,
                      Result* result, QVector<int>* matches, qint64 limit)
{
    // The text after the rules exists only on the way through the text, and only where it fits in a string.
    if ((wantText && content.size() <= SizeLimits::maxTextUnits) || FileText::byteOrderMark(content).codec)
        return false;
    const CodePageTable* const table = CodePageTable::of(codec);
    Substitution::ByteRuleList byteRules;
    if (!table || !table->encode(rules, &byteRules, matches != nullptr))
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
    if (!pipeline.run(content.constData(), content.size(), &result->bytes, limit))
        result->error = FileText::Error::ResultTooLarge;
    else if (matches)
        *matches = pipeline.matches();
    return true;
}

} // namespace Rewrite
