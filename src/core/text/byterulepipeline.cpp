#include "byterulepipeline.h"

#include "utf8bytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Enough of a file to tell its common bytes from its rare ones, little against the work on the whole.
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

bool ByteRulePipeline::run(const char* text, int size, QByteArray* result, qint64 limit)
{
    m_limit = limit;
    const int block = std::min(size, m_blockSize);
    // Room for rules that lengthen the block a little, and for what a stage holds back.
    const int room = block + block / 4 + 64;
    for (Stage& stage : m_stages) {
        reserveKept(stage.input, room);
        stage.matches = 0;
    }
    reserveKept(m_lines, room);

    // The keywords' rarest bytes in this text: the finders' defaults only know ordinary UTF-8 text, and in
    // Chinese some continuation bytes are far rarer than others, in GBK the first bytes of common characters
    // the most frequent of all.
    const KeywordFinder::ByteCounts counts = KeywordFinder::countBytes(text, std::min(size, sampleSize));
    for (Stage& stage : m_stages)
        stage.finder.adaptTo(counts);

    QByteArray out;
    out.reserve(int(std::max<qint64>(0, std::min(limit, qint64(size) + size / 16 + 16))));
    int done = 0;
    do {
        const int length = std::min(m_blockSize, size - done);
        Utf8Bytes::appendWithoutCarriageReturns(inputOf(0), text + done, length);
        done += length;
        const bool lastBlock = done == size;
        for (int index = 0; index < int(m_stages.size()); ++index) {
            if (!runStage(m_stages[size_t(index)], inputOf(index + 1), lastBlock))
                return false;
        }
        if (!Utf8Bytes::appendWithCrLf(out, m_lines.constData(), m_lines.size(), m_limit))
            return false;
        m_lines.resize(0);
    } while (done < size);
    result->swap(out);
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
// one block's output larger than any buffer. The matches are found first, so that the output is sized once
// and written without a call per piece.
bool ByteRulePipeline::runStage(Stage& stage, QByteArray& out, bool lastBlock)
{
    const char* const in = stage.input.constData();
    const int size = stage.input.size();
    const int keywordSize = stage.finder.size();
    m_matchesAt.clear();
    int from = 0;  // after the last match
    int known = 0; // a character starts here
    for (int at = stage.finder.indexIn(in, size, 0); at >= 0; at = stage.finder.indexIn(in, size, known)) {
        if (!startsCharacter(in, known, at)) {
            // The second byte of a character: the next one starts right after it.
            known = at + 1;
            continue;
        }
        m_matchesAt.push_back(at);
        from = known = at + keywordSize;
    }
    const int keep = lastBlock ? size : heldBackFrom(stage, from, known);
    const QByteArray& replacement = stage.replacement;
    const qint64 written = keep + qint64(m_matchesAt.size()) * (replacement.size() - keywordSize);
    if (!fits(out, written) || out.size() + written > SizeLimits::maxFileBytes)
        return false;
    stage.matches += int(m_matchesAt.size());
    if (m_matchesAt.empty() && keep == size && out.isEmpty()) {
        // Nothing matched and nothing waits: the block passes on as it is, and the emptied buffer takes its
        // place (both keep the memory reserved for them).
        out.swap(stage.input);
        return true;
    }
    const int start = out.size();
    out.resize(start + int(written));
    char* to = out.data() + start;
    int copied = 0;
    for (const int at : m_matchesAt) {
        to = std::copy(in + copied, in + at, to);
        to = std::copy(replacement.constData(), replacement.constData() + replacement.size(), to);
        copied = at + keywordSize;
    }
    std::copy(in + copied, in + keep, to);
    stage.input.remove(0, keep);
    return true;
}

// Where the bytes a stage keeps for the next block start: the earliest position, past every match, from which
// the rest of the block is the start of the keyword, since only a match starting there can end in the next
// block; usually none. Such a position counts only where a character starts, and the second byte of a
// character stays with its first. known (a character starts there) is at most any position looked at, as a
// match ends within what was seen.
int ByteRulePipeline::heldBackFrom(const Stage& stage, int from, int known) const
{
    const char* const in = stage.input.constData();
    const int size = stage.input.size();
    const QByteArray& keyword = stage.finder.keyword();
    const int first = std::max(from, size - (keyword.size() - 1));
    for (auto at = static_cast<const char*>(std::memchr(in + first, keyword.at(0), size_t(size - first))); at;
         at = static_cast<const char*>(std::memchr(at + 1, keyword.at(0), size_t(in + size - at - 1)))) {
        const int offset = int(at - in);
        if (std::memcmp(at, keyword.constData(), size_t(size - offset)) == 0 &&
            startsCharacter(in, known, offset))
            return offset;
    }
    return startsCharacter(in, known, size) ? size : size - 1;
}
