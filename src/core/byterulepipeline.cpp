#include "byterulepipeline.h"

#include "utf8bytes.h"

#include <algorithm>

namespace {

// Enough text to tell which bytes are rare in a file, little enough to cost nothing beside the rules.
const int sampleSize = 8 * 1024;

// Buffers that are emptied for every block keep their memory: resize(0) frees it unless it was reserved.
void reserveKept(QByteArray& buffer, int size)
{
    buffer.reserve(size);
    buffer.resize(0);
}

} // namespace

ByteRulePipeline::ByteRulePipeline(const Substitution::ByteRuleList& rules, int blockSize)
    : m_blockSize(std::max(1, blockSize))
{
    m_stages.reserve(size_t(rules.size()));
    for (const Substitution::ByteRule& rule : rules)
        m_stages.emplace_back(rule.keyword, rule.replacement);
}

QByteArray& ByteRulePipeline::inputOf(int index)
{
    return index < int(m_stages.size()) ? m_stages[size_t(index)].input : m_lines;
}

QByteArray ByteRulePipeline::run(const char* text, int size)
{
    QByteArray result;
    run(text, size, &result);
    return result;
}

bool ByteRulePipeline::run(const char* text, int size, QByteArray* result, qint64 limit)
{
    const int block = std::min(size, m_blockSize);
    // Room for rules that lengthen the block a little, and for what a stage holds back.
    const int room = block + block / 4 + 64;
    for (Stage& stage : m_stages) {
        reserveKept(stage.input, room);
        stage.matches = 0;
    }
    reserveKept(m_lines, room);

    // The keywords' rarest bytes in this text: the defaults only know ordinary text, and in Chinese text
    // some continuation bytes are much rarer than others.
    const KeywordFinder::ByteCounts counts = KeywordFinder::countBytes(text, std::min(size, sampleSize));
    for (Stage& stage : m_stages)
        stage.finder.adaptTo(counts);

    result->clear();
    result->reserve(int(std::max<qint64>(0, std::min(limit, qint64(size) + size / 16 + 16))));
    int done = 0;
    do {
        const int length = std::min(m_blockSize, size - done);
        Utf8Bytes::appendWithoutCarriageReturns(inputOf(0), text + done, length);
        done += length;
        const bool lastBlock = done == size;
        for (int index = 0; index < int(m_stages.size()); ++index) {
            if (!runStage(index, lastBlock, limit))
                return false;
        }
        if (!Utf8Bytes::appendWithCrLf(*result, m_lines.constData(), m_lines.size(), limit))
            return false;
        m_lines.resize(0);
    } while (done < size);
    return true;
}

QVector<int> ByteRulePipeline::matches() const
{
    QVector<int> matches;
    matches.reserve(int(m_stages.size()));
    for (const Stage& stage : m_stages)
        matches.append(stage.matches);
    return matches;
}

// A stage's output counts against the limit as well: rules that lengthen the text a thousandfold could make
// one block's output larger than any buffer.
bool ByteRulePipeline::runStage(int index, bool lastBlock, qint64 limit)
{
    Stage& stage = m_stages[size_t(index)];
    QByteArray& out = inputOf(index + 1);
    const char* const in = stage.input.constData();
    const int size = stage.input.size();
    const int keywordSize = stage.finder.size();
    const int replacementSize = stage.replacement.size();
    int from = 0;
    for (int at = stage.finder.indexIn(in, size, 0); at >= 0; at = stage.finder.indexIn(in, size, from)) {
        if (qint64(out.size()) + (at - from) + replacementSize > limit)
            return false;
        out.append(in + from, at - from);
        out.append(stage.replacement);
        from = at + keywordSize;
        ++stage.matches;
    }
    const int keep = lastBlock ? size : std::max(from, size - (keywordSize - 1));
    if (qint64(out.size()) + (keep - from) > limit)
        return false;
    out.append(in + from, keep - from);
    stage.input.remove(0, keep);
    return true;
}
