#pragma once

#include "keywordfinder.h"
#include "sizelimits.h"
#include "substitution.h"

#include <QByteArray>
#include <QVector>

#include <vector>

// Turns valid UTF-8 text into the bytes a rewritten file gets, the same bytes as
//     Utf8Bytes::withCrLf(text without carriage returns, with Substitution::apply(rules)),
// but block by block: each block goes through carriage-return removal, every rule in order and line-end
// widening while it is still in the processor's cache, and the text exists whole only twice, as input and
// as output, where the whole-text way copies it once per rule that matches.
//
// A rule holds back the end of each block from where the rest of the block begins its keyword (never more
// than keyword length - 1 bytes, usually nothing): a match that starts there may end in the next block. A
// block in which a rule matches nothing and holds nothing back passes to the next rule without being copied.
// A match that lies within what the rule has seen is exactly the one the whole-text scan would find there,
// since both scan from left to right and resume after each match. In UTF-8 a keyword can only match where a
// character starts; encodings where that is not so say where characters start (CodePageRulePipeline).
class ByteRulePipeline
{
public:
    // Small enough that a stage's input and output stay in the first-level cache, and that the buffers of all
    // stages together cost a file of ordinary size little more than one block of its own size.
    static constexpr int defaultBlockSize = 4 * 1024;

    // Rules as Substitution::toUtf8Rules makes them (no empty keyword).
    explicit ByteRulePipeline(const Substitution::ByteRuleList& rules, int blockSize = defaultBlockSize);
    virtual ~ByteRulePipeline() = default;
    ByteRulePipeline(const ByteRulePipeline&) = delete;
    ByteRulePipeline& operator=(const ByteRulePipeline&) = delete;

    // False, with result unchanged, when the result or a buffer on the way would be larger than limit bytes.
    bool run(const char* text, int size, QByteArray* result, qint64 limit = SizeLimits::maxFileBytes);
    // How many occurrences each rule replaced in the last run.
    QVector<int> matches() const;

protected:
    // Whether a character starts at position at of a stage's input, given that one starts at known (<= at).
    virtual bool startsCharacter(const char* /*data*/, int /*known*/, int /*at*/) const { return true; }

private:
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

    bool runStage(Stage& stage, QByteArray& out, bool lastBlock);
    int heldBackFrom(const Stage& stage, int from, int known) const;
    bool fits(const QByteArray& buffer, qint64 more) const { return buffer.size() + more <= m_limit; }
    QByteArray& inputOf(int index);

    std::vector<Stage> m_stages;
    QByteArray m_lines;           // after the last rule, before line ends are widened
    std::vector<int> m_matchesAt; // in the block of the stage under way, kept for its memory
    const int m_blockSize;
    qint64 m_limit = SizeLimits::maxFileBytes; // of the run under way
};
