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

// Rules that share a stage are compared pairwise once per text: a bound on their number and on the length
// of what is compared keeps that small against the text, whatever the rules.
const int maxRulesPerStage = 32;
const int maxComparedSize = 256;

// Whether b's start lies in a at at, the two agreeing as far as both go.
bool agreesFrom(const QByteArray& a, int at, const QByteArray& b)
{
    return std::memcmp(a.constData() + at, b.constData(), size_t(std::min(a.size() - at, b.size()))) == 0;
}

// Whether some text holds a and b so that they share at least one byte, equal where both lie: one inside
// the other, or an end of one being the start of the other, either way round.
bool canOverlap(const QByteArray& a, const QByteArray& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a.size() > maxComparedSize || b.size() > maxComparedSize)
        return true; // not worth finding out
    for (int at = 0; at < a.size(); ++at) {
        if (a.at(at) == b.at(0) && agreesFrom(a, at, b))
            return true;
    }
    for (int at = 1; at < b.size(); ++at) {
        if (b.at(at) == a.at(0) && agreesFrom(b, at, a))
            return true;
    }
    return false;
}

// Whether rule later, after rule earlier, finds in the text before earlier exactly the matches it finds in
// earlier's result, none of them sharing a byte with one of earlier's: then both replace in one pass. Its
// keyword must not overlap earlier's (one match would hide the other), earlier's replacement must not make
// part of it, and an emptied keyword joins the text before and after it, which may make it.
bool cannotInteract(const Substitution::ByteRule& earlier, const Substitution::ByteRule& later)
{
    if (earlier.replacement.isEmpty() && later.keyword.size() >= 2)
        return false;
    return !canOverlap(earlier.keyword, later.keyword) && !canOverlap(earlier.replacement, later.keyword);
}

// Copies size bytes where Slack more bytes may be read and written past them, Slack bytes at a time: the copy
// after it overwrites the rest. A stage of several rules copies a few hundred pieces of every length per
// block, and a choice by length would go the wrong way about every other time; most pieces take one round.
const int gapSlack = 128;
const int replacementSlack = 32;

template <int Slack> inline char* copyOver(char* to, const char* from, int size)
{
    int done = 0;
    do {
        std::memcpy(to + done, from + done, Slack);
        done += Slack;
    } while (done < size);
    return to + size;
}

} // namespace

ByteRulePipeline::ByteRulePipeline(const Substitution::ByteRuleList& rules, int blockSize)
    : m_blockSize(std::max(1, blockSize)), m_portionSize(4 * std::max(1, blockSize) + 16)
{
    const QVector<int> stageSizes = rulesPerStage(rules);
    m_stages.resize(size_t(stageSizes.size()));
    int next = 0;
    for (size_t index = 0; index < m_stages.size(); ++index) {
        Stage& stage = m_stages[index];
        stage.rules.reserve(size_t(stageSizes.at(int(index))));
        QVector<QByteArray> keywords;
        for (const int end = next + stageSizes.at(int(index)); next < end; ++next) {
            stage.rules.emplace_back(rules.at(next).keyword, rules.at(next).replacement);
            keywords.append(rules.at(next).keyword);
            if (stageSizes.at(int(index)) > 1)
                stage.paddedReplacements += rules.at(next).replacement + QByteArray(replacementSlack, '\0');
        }
        if (keywords.size() > 1)
            stage.setFinder = std::make_unique<KeywordSetFinder>(keywords);
    }
}

QVector<int> ByteRulePipeline::rulesPerStage(const Substitution::ByteRuleList& rules)
{
    QVector<int> sizes;
    int first = 0; // of the stage under way
    for (int index = 0; index < rules.size(); ++index) {
        bool joins = index > 0 && index - first < maxRulesPerStage;
        for (int earlier = first; joins && earlier < index; ++earlier)
            joins = cannotInteract(rules.at(earlier), rules.at(index));
        if (joins) {
            ++sizes.last();
        } else {
            sizes.append(1);
            first = index;
        }
    }
    return sizes;
}

QByteArray& ByteRulePipeline::inputOf(int index)
{
    return index < int(m_stages.size()) ? m_stages[size_t(index)].input : m_lines;
}

bool ByteRulePipeline::run(const char* text, int size, QByteArray* result, qint64 limit)
{
    // Room for the rules to lengthen the text by a quarter and for every line end to gain its carriage
    // return without the output moving: a move copies all written so far into memory not yet touched.
    QByteArray out;
    out.reserve(int(std::max<qint64>(0, std::min(limit, qint64(size) + size / 4 + 16))));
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
        for (StageRule& rule : stage.rules)
            rule.matches = 0;
    }
    reserveKept(m_lines, room);

    // The keywords' rarest bytes in this text, for the stages of one rule (a shared stage looks at the first
    // bytes of its keywords): the finders' defaults only know ordinary UTF-8 text, and in Chinese some
    // continuation bytes are far rarer than others, in GBK the first bytes of common characters the most
    // frequent of all.
    auto searchedAlone = [](const Stage& stage) { return !stage.setFinder; };
    if (std::none_of(m_stages.cbegin(), m_stages.cend(), searchedAlone))
        return;
    const KeywordFinder::ByteCounts counts = KeywordFinder::countBytes(sample, sampleSize);
    for (Stage& stage : m_stages) {
        if (searchedAlone(stage))
            stage.rules.front().finder.adaptTo(counts);
    }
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
    for (const Stage& stage : m_stages) {
        for (const StageRule& rule : stage.rules)
            matches.append(int(std::min<qint64>(rule.matches, INT_MAX)));
    }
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
    const int size = stage.input.size();
    findMatches(stage);
    const int keep = lastBlock ? size : heldBackFrom(stage);
    if (stage.matchesAt.empty() && keep == size && out.isEmpty()) {
        // Nothing matched and nothing waits: the block passes on as it is, and the emptied buffer takes its
        // place (both keep the memory reserved for them).
        out.swap(stage.input);
        return pushThrough(index + 1, lastBlock);
    }
    qint64 written = keep;
    for (StageRule& rule : stage.rules) {
        rule.matches += rule.blockMatches;
        written += qint64(rule.blockMatches) * (rule.replacement.size() - rule.finder.size());
    }
    if (out.size() + written > m_portionSize)
        return writeInPortions(index, keep, lastBlock);
    const int start = out.size();
    out.resize(start + int(written));
    writeReplaced(stage, keep, out.data() + start, out.constData() + out.size());
    stage.input.remove(0, keep);
    return pushThrough(index + 1, lastBlock);
}

// Where the bytes the stage keeps for the next block start: the earliest point where one of its rules would
// keep them in a stage of its own. A match of one rule cannot lie in or across what another keeps, as that
// begins the other's keyword, and no two keywords of a stage share a byte in any text; where it is the first
// byte of a character the block ends within, no match ends there either. So each rule's matches up to there
// are the ones it finds in a stage of its own, and there it has nothing left to find before the kept bytes,
// which start a character: with the next block it starts over at them, as it would in a stage of its own.
int ByteRulePipeline::heldBackFrom(const Stage& stage) const
{
    int keep = stage.input.size();
    int matchesEnd = 0;
    for (const StageRule& rule : stage.rules) {
        keep = std::min(keep, heldBackFrom(stage.input, rule));
        matchesEnd = std::max(matchesEnd, rule.from);
    }
    // Only valid text comes here, but were it not (a lone first byte of a character), the copy must still
    // stay within its buffer.
    return std::max(keep, matchesEnd);
}

// The stage's input up to keep with every match replaced, into to (up to toEnd, which it fills).
void ByteRulePipeline::writeReplaced(const Stage& stage, int keep, char* to, const char* toEnd)
{
    const char* const in = stage.input.constData();
    int copied = 0;
    if (stage.rules.size() == 1) {
        // Long pieces, mostly, and the same replacement each time.
        const StageRule& rule = stage.rules.front();
        const char* const replacement = rule.replacement.constData();
        const int replacementSize = rule.replacement.size();
        const int keywordSize = rule.finder.size();
        for (const quint64 match : stage.matchesAt) {
            const int at = int(match >> 32);
            to = copyBytes(to, in + copied, at - copied);
            to = copyBytes(to, replacement, replacementSize);
            copied = at + keywordSize;
        }
        copyBytes(to, in + copied, keep - copied);
        return;
    }
    // What the loop needs of each rule, one load away: where the next piece starts depends on it.
    struct Replacement
    {
        const char* bytes;
        int size;
        int keywordSize;
    } replacements[maxRulesPerStage];
    int padded = 0;
    for (size_t rule = 0; rule < stage.rules.size(); ++rule) {
        const int replacementSize = stage.rules[rule].replacement.size();
        replacements[rule] = {stage.paddedReplacements.constData() + padded, replacementSize,
                              stage.rules[rule].finder.size()};
        padded += replacementSize + replacementSlack;
    }
    const int size = stage.input.size();
    for (const quint64 match : stage.matchesAt) {
        const Replacement& replacement = replacements[quint32(match)];
        const int at = int(match >> 32);
        if (at + gapSlack <= size && to + (at - copied) + replacement.size + gapSlack <= toEnd) {
            to = copyOver<gapSlack>(to, in + copied, at - copied);
            to = copyOver<replacementSlack>(to, replacement.bytes, replacement.size);
        } else {
            to = copyBytes(to, in + copied, at - copied);
            to = copyBytes(to, replacement.bytes, replacement.size);
        }
        copied = at + replacement.keywordSize;
    }
    copyBytes(to, in + copied, keep - copied);
}

// Each rule's matches in the stage's input, as a stage of its own would find them, in order.
void ByteRulePipeline::findMatches(Stage& stage)
{
    if (stage.setFinder) {
        findMatchesOfSeveral(stage);
        return;
    }
    StageRule& rule = stage.rules.front();
    const char* const in = stage.input.constData();
    const int keywordSize = rule.finder.size();
    std::vector<quint64>& matchesAt = stage.matchesAt;
    matchesAt.clear();
    int from = 0;  // after the last match
    int known = 0; // a character starts here
    rule.finder.forEachMatch(in, stage.input.size(), 0, [&](int at) {
        if (m_checksCharacterStarts && !startsCharacter(in, known, at)) {
            // The second byte of a character: the next one starts right after it.
            known = at + 1;
            return known;
        }
        matchesAt.push_back(quint64(at) << 32);
        from = known = at + keywordSize;
        return known;
    });
    rule.from = from;
    rule.known = known;
    rule.blockMatches = int(matchesAt.size());
}

// Several rules' matches from the positions where one of their keywords may start, taken in order: no two
// rules' matches share a byte (rulesPerStage), so each rule finds there what it would find in a stage of its
// own, and all of them are the stage's replacements in order. A keyword that can overlap itself (aa in aaa)
// does not match again within its own last match.
void ByteRulePipeline::findMatchesOfSeveral(Stage& stage)
{
    const char* const in = stage.input.constData();
    const int size = stage.input.size();
    const int ruleCount = int(stage.rules.size());
    for (StageRule& rule : stage.rules) {
        rule.from = 0;
        rule.blockMatches = 0;
    }
    stage.matchesAt.clear();
    int known = 0; // a character starts here, at or before the candidate under way
    KeywordSetFinder::Candidate candidates[KeywordSetFinder::stretch];
    for (int stretch = 0; stretch < size; stretch += KeywordSetFinder::stretch) {
        const int count = stage.setFinder->findCandidates(in, size, stretch, candidates);
        for (int i = 0; i < count; ++i) {
            const int at = candidates[i].at;
            int startsHere = -1; // not known yet
            for (quint32 groups = candidates[i].groups; groups != 0; groups &= groups - 1) {
                for (int index = qCountTrailingZeroBits(groups); index < ruleCount;
                     index += KeywordSetFinder::groupCount) {
                    StageRule& rule = stage.rules[size_t(index)];
                    if (at < rule.from || at + rule.finder.size() > size || !rule.finder.matchesAt(in + at))
                        continue;
                    if (m_checksCharacterStarts && startsHere < 0)
                        startsHere = startsCharacter(in, known, at) ? 1 : 0;
                    if (startsHere == 0)
                        continue;
                    stage.matchesAt.push_back(quint64(at) << 32 | quint32(index));
                    rule.from = at + rule.finder.size();
                    ++rule.blockMatches;
                }
            }
            // The second byte of a character: the next one starts right after it.
            if (startsHere >= 0)
                known = startsHere ? at : at + 1;
        }
    }
    for (StageRule& rule : stage.rules)
        rule.known = rule.from;
}

// Output that grows far beyond a block goes to the next stage whenever a portion of it is ready: rules that
// lengthen the text a thousandfold would otherwise make one block's output larger than any buffer.
bool ByteRulePipeline::writeInPortions(int index, int keep, bool lastBlock)
{
    Stage& stage = m_stages[size_t(index)];
    QByteArray& out = inputOf(index + 1);
    const char* const in = stage.input.constData();
    int copied = 0;
    for (const quint64 match : stage.matchesAt) {
        const StageRule& rule = stage.rules[size_t(quint32(match))];
        const int at = int(match >> 32);
        out.append(in + copied, at - copied);
        out.append(rule.replacement);
        copied = at + rule.finder.size();
        // The stages after this one leave in out only what they hold back.
        if (out.size() >= m_portionSize && !pushThrough(index + 1, false))
            return false;
    }
    out.append(in + copied, keep - copied);
    stage.input.remove(0, keep);
    return pushThrough(index + 1, lastBlock);
}

// Where the bytes a rule keeps for the next block start in a stage of its own: the earliest position, past
// every match, from which the rest of the block is the start of the keyword, since only a match starting
// there can end in the next block; usually none. Such a position counts only where a character starts, and
// the second byte of a character stays with its first. known (a character starts there) is at most any
// position looked at, as a match ends within what was seen.
int ByteRulePipeline::heldBackFrom(const QByteArray& input, const StageRule& rule) const
{
    const char* const in = input.constData();
    const int size = input.size();
    const QByteArray& keyword = rule.finder.keyword();
    const int known = rule.known;
    const int first = std::max(rule.from, size - (keyword.size() - 1));
    for (auto at = static_cast<const char*>(std::memchr(in + first, keyword.at(0), size_t(size - first))); at;
         at = static_cast<const char*>(std::memchr(at + 1, keyword.at(0), size_t(in + size - at - 1)))) {
        const int offset = int(at - in);
        if (std::memcmp(at, keyword.constData(), size_t(size - offset)) == 0 &&
            startsCharacter(in, known, offset))
            return offset;
    }
    return startsCharacter(in, known, size) ? size : size - 1;
}
