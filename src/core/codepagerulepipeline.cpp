#include "codepagerulepipeline.h"

#include <algorithm>

CodePageRulePipeline::CodePageRulePipeline(const CodePageTable& table,
                                           const Substitution::ByteRuleList& rules, int blockSize)
    : BlockRulePipeline(rules, blockSize), m_table(table)
{
}

bool CodePageRulePipeline::runStage(Stage& stage, QByteArray& out, bool lastBlock)
{
    const char* const in = stage.input.constData();
    const int size = stage.input.size();
    const int keywordSize = stage.finder.size();
    int from = 0;  // copied to out up to here
    int known = 0; // a character starts here
    for (int at = stage.finder.indexIn(in, size, 0); at >= 0; at = stage.finder.indexIn(in, size, known)) {
        if (!m_table.startsCharacter(in, known, at)) {
            // The second byte of a character: the next one starts right after it.
            known = at + 1;
            continue;
        }
        if (!fits(out, qint64(at - from) + stage.replacement.size()))
            return false;
        out.append(in + from, at - from);
        out.append(stage.replacement);
        from = known = at + keywordSize;
        ++stage.matches;
    }
    int keep = size;
    if (!lastBlock) {
        keep = std::max(from, size - (keywordSize - 1));
        // A match ends within what was seen, so known <= keep; the second byte of a character stays with
        // its first.
        if (!m_table.startsCharacter(in, known, keep))
            --keep;
    }
    if (!fits(out, keep - from))
        return false;
    out.append(in + from, keep - from);
    stage.input.remove(0, keep);
    return true;
}
