/*
 * Ties byte-wise rule replacing to a code page's table, which must outlive the pipeline.
 */
#include "codepagerulepipeline.h"

CodePageRulePipeline::CodePageRulePipeline(const CodePageTable& table,
                                           const Substitution::ByteRuleList& rules, int blockSize)
    : ByteRulePipeline(rules, blockSize), m_table(table)
{
    checkCharacterStarts();
}
