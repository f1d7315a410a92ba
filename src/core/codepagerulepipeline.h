#pragma once

#include "codepagetable.h"
#include "keywordfinder.h"
#include "sizelimits.h"
#include "substitution.h"

#include <QByteArray>

#include <vector>

// Turns text of a code page of one- and two-byte characters into the bytes a rewritten file gets, block by
// block like ByteRulePipeline: carriage returns dropped, every rule in order, a carriage return put before
// every line feed. The same bytes as the way through the text, because a keyword counts only where a
// character starts: the second byte of a GBK or Big5 character can be an ASCII byte ('\\', '@', 'a'), and
// a keyword must not match it. Carriage returns and line feeds are never such a second byte (CodePageTable
// makes sure), so line ends are handled on the bytes.
//
// Each stage's input starts where a character starts; a rule holds back its last keyword length - 1 bytes,
// or one more to keep that true, for a match that may end in the next block.
class CodePageRulePipeline
{
public:
    static constexpr int defaultBlockSize = 4 * 1024;

    // Rules in the code page, each keyword and replacement made of the table's characters, no keyword empty.
    CodePageRulePipeline(const CodePageTable& table, const Substitution::ByteRuleList& rules,
                         int blockSize = defaultBlockSize);

    // For text the table finds valid. False, with result unchanged, when the result or a buffer on the way
    // would be larger than limit bytes.
    bool run(const char* text, int size, QByteArray* result, qint64 limit = SizeLimits::maxFileBytes);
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

    bool runStage(int index, bool lastBlock);
    bool fits(const QByteArray& buffer, qint64 more) const { return buffer.size() + more <= m_limit; }
    QByteArray& inputOf(int index);

    const CodePageTable& m_table;
    std::vector<Stage> m_stages;
    QByteArray m_lines; // after the last rule, before line ends are widened
    const int m_blockSize;
    qint64 m_limit = SizeLimits::maxFileBytes; // of the run under way
};
