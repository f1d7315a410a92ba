#pragma once

#include "keywordfinder.h"
#include "keywordsetfinder.h"
#include "sizelimits.h"
#include "substitution.h"

#include <QByteArray>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

// Turns valid UTF-8 text into the bytes a rewritten file gets, the same bytes as
//     Utf8Bytes::withCrLf(text without carriage returns, with Substitution::apply(rules)),
// but block by block: each block goes through carriage-return removal, every rule in order and line-end
// widening while it is still in the processor's cache, and the text exists whole only twice, as input and
// as output, where the whole-text way copies it once per rule that matches.
//
// The text can also be pushed through in pieces of any size (begin, feed, finish), the result going to a
// sink piece by piece before its line ends are widened: that is how a file of any size is rewritten in
// bounded memory, and run() is the same machinery with a sink that collects the result.
//
// A rule holds back the end of each block from where the rest of the block begins its keyword (never more
// than keyword length - 1 bytes, usually nothing): a match that starts there may end in the next block. A
// block in which a rule matches nothing and holds nothing back passes to the next rule without being copied.
// A match that lies within what the rule has seen is exactly the one the whole-text scan would find there,
// since both scan from left to right and resume after each match. A rule whose output would grow far beyond
// a block (a short keyword replaced by a long text) hands it on to the next rule in portions, so that no
// buffer grows with the text. In UTF-8 a keyword can only match where a character starts; encodings where
// that is not so say where characters start (CodePageRulePipeline).
//
// Consecutive rules that cannot affect one another's matches share one stage: one pass over the stage's input
// finds where any of their keywords may start (KeywordSetFinder), each rule takes there the matches it would
// take in a stage of its own, the block is copied once with all their replacements, and the stage holds back
// from the earliest point any of its rules would.
class ByteRulePipeline
{
public:
    // Small enough that a stage's input and output stay in the first-level cache, and that the buffers of all
    // stages together cost a file of ordinary size little more than one block of its own size.
    static constexpr int defaultBlockSize = 4 * 1024;

    // Takes the text after the rules, before line ends are widened (Utf8Bytes::appendWithCrLf gives the
    // file's bytes): line feeds only, but for carriage returns that replacements put there. False stops
    // the pipeline.
    using Sink = std::function<bool(const char* lines, int size)>;

    // Rules as Substitution::toUtf8Rules makes them (no empty keyword).
    explicit ByteRulePipeline(const Substitution::ByteRuleList& rules, int blockSize = defaultBlockSize);
    virtual ~ByteRulePipeline() = default;
    ByteRulePipeline(const ByteRulePipeline&) = delete;
    ByteRulePipeline& operator=(const ByteRulePipeline&) = delete;

    // False, with result unchanged, when the result would be larger than limit bytes.
    bool run(const char* text, int size, QByteArray* result, qint64 limit = SizeLimits::maxFileBytes);

    // A new text, whose start (or all of it) is sample: the finders look for the keyword bytes that are
    // rarest there.
    void begin(const Sink& sink, const char* sample, int sampleSize);
    // The next piece of the text, of any size; false where the sink refused.
    bool feed(const char* text, int size);
    // The end of the text: what the rules held back goes through.
    bool finish();

    // How many occurrences each rule replaced in the last text (at most INT_MAX each).
    QVector<int> matches() const;

    // How many consecutive rules each stage takes, from the first: rules share a stage only where replacing
    // all their keywords in one pass gives the bytes and counts of replacing them one after the other.
    static QVector<int> rulesPerStage(const Substitution::ByteRuleList& rules);

protected:
    // Whether a character starts at position at of a stage's input, given that one starts at known (<= at).
    virtual bool startsCharacter(const char* /*data*/, int /*known*/, int /*at*/) const { return true; }
    // For encodings where a character does not start at every byte that a keyword's first byte can be: the
    // stages ask startsCharacter at every match, a call they save in UTF-8, a dozen times per block and rule.
    void checkCharacterStarts() { m_checksCharacterStarts = true; }

private:
    struct StageRule
    {
        StageRule(const QByteArray& keyword, const QByteArray& replacement)
            : finder(keyword), replacement(replacement)
        {
        }
        KeywordFinder finder;
        QByteArray replacement;
        // In the block under way: after the rule's last match, where a character is known to start, matches.
        int from = 0;
        int known = 0;
        int blockMatches = 0;
        qint64 matches = 0;
    };
    struct Stage
    {
        std::vector<StageRule> rules;
        // Where there are several: what finds where their keywords may start, in one pass; their
        // replacements one after the other, each followed by as many bytes as are copied past it at once.
        std::unique_ptr<KeywordSetFinder> setFinder;
        QByteArray paddedReplacements;
        QByteArray input; // bytes held back from the last block, then the new block
        // In the block under way, by position: position << 32 | rule. Kept for its memory.
        std::vector<quint64> matchesAt;
    };

    bool pushThrough(int index, bool lastBlock);
    bool runStage(int index, bool lastBlock);
    void findMatches(Stage& stage);
    void findMatchesOfSeveral(Stage& stage);
    bool writeInPortions(int index, int keep, bool lastBlock);
    int heldBackFrom(const Stage& stage) const;
    int heldBackFrom(const QByteArray& input, const StageRule& rule) const;
    static void writeReplaced(const Stage& stage, int keep, char* to, const char* toEnd);
    QByteArray& inputOf(int index);

    std::vector<Stage> m_stages;
    QByteArray m_lines; // after the last rule, before line ends are widened
    const int m_blockSize;
    const int m_portionSize; // what a stage hands on at once where its output grows large
    Sink m_sink;
    bool m_checksCharacterStarts = false;
};
