#include "byterulepipeline.h"

#include "utf8bytes.h"

#include <algorithm>
#include <climits>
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

// Copies size bytes as memcpy does, short ones without a call: a stage copies the text between its matches
// and its replacements, a few dozen pieces per block, the replacements mostly a few bytes. Overlapping loads
// and stores at both ends cover every short length without a loop.
template <typename Word> inline void copyBothEnds(char* to, const char* from, int size)
{
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + size - int(sizeof tail), sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - int(sizeof tail), &tail, sizeof tail);
}

inline char* copyBytes(char* to, const char* from, int size)
{
    if (size > 16)
        std::memcpy(to, from, size_t(size));
    else if (size >= 8)
        copyBothEnds<quint64>(to, from, size);
    else if (size >= 4)
        copyBothEnds<quint32>(to, from, size);
    else if (size >= 2)
        copyBothEnds<quint16>(to, from, size);
    else if (size == 1)
        *to = *from;
    return to + size;
}

} // namespace

ByteRulePipeline::ByteRulePipeline(const Substitution::ByteRuleList& rules, int blockSize)
    : m_blockSize(std::max(1, blockSize)), m_portionSize(4 * std::max(1, blockSize) + 16)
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
    QByteArray out;
    out.reserve(int(std::max<qint64>(0, std::min(limit, qint64(size) + size / 16 + 16))));
    begin([&out, limit](const char* lines,
                        int length) { return Utf8Bytes::appendWithCrLf(out, lines, length, limit); },
          text, std::min(size, sampleSize));
    if (!feed(text, size) || !finish())
        return false;
    result->swap(out);
    return true;
}

void ByteRulePipeline::begin(const Sink& sink, const char* sample, int sampleSize)
{
    m_sink = sink;
    // Room for rules that lengthen the block a little, and for what a stage holds back.
    const int block = std::min(m_blockSize, std::max(1, sampleSize));
    const int room = block + block / 4 + 64;
    for (Stage& stage : m_stages) {
        reserveKept(stage.input, room);
        stage.matches = 0;
    }
    reserveKept(m_lines, room);

    // The keywords' rarest bytes in this text: the finders' defaults only know ordinary UTF-8 text, and in
    // Chinese some continuation bytes are far rarer than others, in GBK the first bytes of common characters
    // the most frequent of all.
    const KeywordFinder::ByteCounts counts = KeywordFinder::countBytes(sample, sampleSize);
    for (Stage& stage : m_stages)
        stage.finder.adaptTo(counts);
}

bool ByteRulePipeline::feed(const char* text, int size)
{
    for (int done = 0; done < size;) {
        const int length = std::min(m_blockSize, size - done);
        Utf8Bytes::appendWithoutCarriageReturns(inputOf(0), text + done, length);
        done += length;
        if (!pushThrough(0, false))
            return false;
    }
    return true;
}

bool ByteRulePipeline::finish()
{
    return pushThrough(0, true);
}

QVector<int> ByteRulePipeline::matches() const
{
    QVector<int> matches;
    matches.reserve(int(m_stages.size()));
    for (const Stage& stage : m_stages)
        matches.append(int(std::min<qint64>(stage.matches, INT_MAX)));
    return matches;
}

// The stage's input goes through it and every stage after it; past the last, the lines go to the sink.
bool ByteRulePipeline::pushThrough(int index, bool lastBlock)
{
    if (index < int(m_stages.size()))
        return runStage(index, lastBlock);
    if (m_lines.isEmpty())
        return true;
    const bool taken = m_sink(m_lines.constData(), m_lines.size());
    m_lines.resize(0);
    return taken;
}

// The matches are found first, so that the output is sized once and written without a call per piece.
bool ByteRulePipeline::runStage(int index, bool lastBlock)
{
    Stage& stage = m_stages[size_t(index)];
    QByteArray& out = inputOf(index + 1);
    const char* const in = stage.input.constData();
    const int size = stage.input.size();
    const int keywordSize = stage.finder.size();
    stage.matchesAt.clear();
    int from = 0;  // after the last match
    int known = 0; // a character starts here
    stage.finder.forEachMatch(in, size, 0, [&](int at) {
        if (m_checksCharacterStarts && !startsCharacter(in, known, at)) {
            // The second byte of a character: the next one starts right after it.
            known = at + 1;
            return known;
        }
        stage.matchesAt.push_back(at);
        from = known = at + keywordSize;
        return known;
    });
    const int keep = lastBlock ? size : heldBackFrom(stage, from, known);
    stage.matches += qint64(stage.matchesAt.size());
    if (stage.matchesAt.empty() && keep == size && out.isEmpty()) {
        // Nothing matched and nothing waits: the block passes on as it is, and the emptied buffer takes its
        // place (both keep the memory reserved for them).
        out.swap(stage.input);
        return pushThrough(index + 1, lastBlock);
    }
    const QByteArray& replacement = stage.replacement;
    const qint64 written = keep + qint64(stage.matchesAt.size()) * (replacement.size() - keywordSize);
    if (out.size() + written > m_portionSize)
        return writeInPortions(index, keep, lastBlock);
    const int start = out.size();
    out.resize(start + int(written));
    char* to = out.data() + start;
    int copied = 0;
    for (const int at : stage.matchesAt) {
        to = copyBytes(to, in + copied, at - copied);
        to = copyBytes(to, replacement.constData(), replacement.size());
        copied = at + keywordSize;
    }
    copyBytes(to, in + copied, keep - copied);
    stage.input.remove(0, keep);
    return pushThrough(index + 1, lastBlock);
}

// Output that grows far beyond a block goes to the next stage whenever a portion of it is ready: rules that
// lengthen the text a thousandfold would otherwise make one block's output larger than any buffer.
bool ByteRulePipeline::writeInPortions(int index, int keep, bool lastBlock)
{
    Stage& stage = m_stages[size_t(index)];
    QByteArray& out = inputOf(index + 1);
    const char* const in = stage.input.constData();
    const int keywordSize = stage.finder.size();
    int copied = 0;
    for (const int at : stage.matchesAt) {
        out.append(in + copied, at - copied);
        out.append(stage.replacement);
        copied = at + keywordSize;
        // The stages after this one leave in out only what they hold back.
        if (out.size() >= m_portionSize && !pushThrough(index + 1, false))
            return false;
    }
    out.append(in + copied, keep - copied);
    stage.input.remove(0, keep);
    return pushThrough(index + 1, lastBlock);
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
