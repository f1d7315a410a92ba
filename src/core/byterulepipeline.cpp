#include "byterulepipeline.h"

#include <algorithm>

ByteRulePipeline::ByteRulePipeline(const Substitution::ByteRuleList& rules, int blockSize)
    : BlockRulePipeline(rules, blockSize)
{
}

QByteArray ByteRulePipeline::run(const char* text, int size)
{
    QByteArray result;
    run(text, size, &result);
    return result;
}

// A stage's output counts against the limit as well: rules that lengthen the text a thousandfold could make
// one block's output larger than any buffer.
bool ByteRulePipeline::runStage(Stage& stage, QByteArray& out, bool lastBlock)
{
    const char* const in = stage.input.constData();
    const int size = stage.input.size();
    const int keywordSize = stage.finder.size();
    const int replacementSize = stage.replacement.size();
    int from = 0;
    for (int at = stage.finder.indexIn(in, size, 0); at >= 0; at = stage.finder.indexIn(in, size, from)) {
        if (!fits(out, qint64(at - from) + replacementSize))
            return false;
        out.append(in + from, at - from);
        out.append(stage.replacement);
        from = at + keywordSize;
        ++stage.matches;
    }
    const int keep = lastBlock ? size : std::max(from, size - (keywordSize - 1));
    if (!fits(out, keep - from))
        return false;
    out.append(in + from, keep - from);
    stage.input.remove(0, keep);
    return true;
}
