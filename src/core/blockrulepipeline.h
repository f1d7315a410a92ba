#pragma once

#include "keywordfinder.h"
#include "sizelimits.h"
#include "substitution.h"

#include <QByteArray>
#include <QVector>

#include <vector>

// Rules applied to a file's bytes block by block: each block goes through carriage-return removal, every rule
// in order and line-end widening while it is still in the processor's cache, and the text exists whole only
// twice, as input and as output, where the whole-text way copies it once per rule that matches.
//
// What a rule may match, and how much of a block it holds back for a match that may end in the next one, is
// the encoding's business: each subclass makes one stage's step.
class BlockRulePipeline
{
public:
    // Small enough that a stage's input and output stay in the first-level cache, and that the buffers of all
    // stages together cost a file of ordinary size little more than one block of its own size.
    static constexpr int defaultBlockSize = 4 * 1024;

    // False, with result unchanged, when the result or a buffer on the way would be larger than limit bytes.
    bool run(const char* text, int size, QByteArray* result, qint64 limit = SizeLimits::maxFileBytes);
    // How many occurrences each rule replaced in the last run.
    QVector<int> matches() const;

protected:
    struct Stage
    {
        Stage(const QByteArray& keyword, const QByteArray& replacement)
            : finder(keyword), replacement(replacement)
        {
        }
        KeywordFinder finder;
        QByteArray replacement;
        QByteArray input; // bytes held back from the last block, then the new block
        int matches = 0;
    };

    // Rules with no empty keyword.
    BlockRulePipeline(const Substitution::ByteRuleList& rules, int blockSize);
    virtual ~BlockRulePipeline() = default;
    BlockRulePipeline(const BlockRulePipeline&) = delete;
    BlockRulePipeline& operator=(const BlockRulePipeline&) = delete;

    // Applies the stage's rule to its input, appending to out what the next stage gets and keeping in the
    // input what may still be part of a match. False where out would grow beyond the run's limit.
    virtual bool runStage(Stage& stage, QByteArray& out, bool lastBlock) = 0;
    bool fits(const QByteArray& buffer, qint64 more) const { return buffer.size() + more <= m_limit; }

private:
    QByteArray& inputOf(int index);

    std::vector<Stage> m_stages;
    QByteArray m_lines; // after the last rule, before line ends are widened
    const int m_blockSize;
    qint64 m_limit = SizeLimits::maxFileBytes; // of the run under way
};
