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
// A rule holds back the last keyword length - 1 bytes of each block it has not matched into: a match that
// starts there may end in the next block. A match that lies within what the rule has seen is exactly the one
// the whole-text scan would find there, since both scan from left to right and resume after each match.
class ByteRulePipeline
{
public:
    // Small enough that a stage's input and output stay in the first-level cache, and that the buffers of all
    // stages together cost a file of ordinary size little more than one block of its own size.
    static constexpr int defaultBlockSize = 4 * 1024;

    // Rules as Substitution::toUtf8Rules makes them (no empty keyword).
    explicit ByteRulePipeline(const Substitution::ByteRuleList& rules, int blockSize = defaultBlockSize);

    // False, with result undefined, where the result would be larger than limit bytes.
    bool run(const char* text, int size, QByteArray* result, qint64 limit = SizeLimits::maxFileBytes);
    // For results known to fit.
    QByteArray run(const char* text, int size);
    // How many occurrences each rule replaced in the last run.
    QVector<int> matches() const;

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

    bool runStage(int index, bool lastBlock, qint64 limit);
    QByteArray& inputOf(int index);

    std::vector<Stage> m_stages;
    QByteArray m_lines; // after the last rule, before line ends are widened
    const int m_blockSize;
};
