#pragma once

#include "blockrulepipeline.h"

// Turns valid UTF-8 text into the bytes a rewritten file gets, the same bytes as
//     Utf8Bytes::withCrLf(text without carriage returns, with Substitution::apply(rules)),
// block by block.
//
// A rule holds back the last keyword length - 1 bytes of each block it has not matched into: a match that
// starts there may end in the next block. A match that lies within what the rule has seen is exactly the one
// the whole-text scan would find there, since both scan from left to right and resume after each match.
class ByteRulePipeline : public BlockRulePipeline
{
public:
    // Rules as Substitution::toUtf8Rules makes them (no empty keyword).
    explicit ByteRulePipeline(const Substitution::ByteRuleList& rules, int blockSize = defaultBlockSize);

    using BlockRulePipeline::run;
    // For results known to fit.
    QByteArray run(const char* text, int size);

protected:
    bool runStage(Stage& stage, QByteArray& out, bool lastBlock) override;
};
