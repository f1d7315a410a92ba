#pragma once

#include <QByteArray>
#include <QVector>

#include <algorithm>
#include <array>
#include <cstring>

// Finds a keyword in bytes by two of its bytes, the two rarest (by the usual frequencies in English and
// Chinese UTF-8 text, or in a sample of the text), each at its own offset: 32 or 64 positions are tested for
// both at once with vector instructions, and the whole keyword is compared only where both match, which in
// text is seldom more often than where the keyword stands. A scan for one rare byte alone stops at every
// occurrence of it, and in Chinese text every byte value but the lead bytes turns up a few times a line.
class KeywordFinder
{
public:
    explicit KeywordFinder(const QByteArray& keyword); // not empty

    // How often each byte value occurs in a sample of the text to be searched.
    using ByteCounts = std::array<int, 256>;
    static ByteCounts countBytes(const char* sample, int size);
    // Looks for the keyword's bytes that are rarest in the sample instead: for text in another encoding than
    // UTF-8 (in GBK the first bytes of common characters are the most frequent bytes of all), or of unusual
    // content.
    void adaptTo(const ByteCounts& counts);

    // Position of the first occurrence at or after from, or -1.
    int indexIn(const QByteArray& text, int from = 0) const
    {
        return indexIn(text.constData(), text.size(), from);
    }
    int indexIn(const char* text, int size, int from = 0) const;

    // Calls onMatch(at) for each occurrence from from on, left to right, in one pass: onMatch returns where
    // the search goes on (after the match it takes, at + 1 for one it does not, past size to stop). A stage
    // of rules finds a dozen matches in a block, and a search started anew for each costs more than the scan.
    template <typename OnMatch>
    void forEachMatch(const char* text, int size, int from, OnMatch onMatch) const;

    int size() const { return m_keyword.size(); }
    const QByteArray& keyword() const { return m_keyword; }

    // Whether the keyword stands at start, which has at least size() bytes.
    bool matchesAt(const char* start) const
    {
        const int length = m_keyword.size();
        const char* const keyword = m_keyword.constData();
        if (length > 16) // most false hits differ at an end
            return start[0] == keyword[0] && start[length - 1] == keyword[length - 1] &&
                   std::memcmp(start, keyword, size_t(length)) == 0;
        if (length >= 8)
            return sameEnds<quint64>(start, keyword, length);
        if (length >= 4)
            return sameEnds<quint32>(start, keyword, length);
        if (length >= 2)
            return sameEnds<quint16>(start, keyword, length);
        return start[0] == keyword[0];
    }

    // The positions where the two bytes the search looks for stand, as it gathers them, with the widest
    // vectors the processor has or with SSE2 only, up to where its loads would leave the text; for tests.
    QVector<int> candidatesIn(const QByteArray& text, bool widest) const;

private:
    // The search gathers the positions of a stretch of text where both bytes stand, then compares the
    // keyword at each in order.
    static constexpr int stretch = 1024;
    int gatherCandidates(const char* text, int* start, int limit, int* candidates, bool widest) const;
    template <typename Rarity> void chooseOffsets(Rarity rarity);
    // Keywords of up to sixteen bytes are compared as two overlapping words, one from each end, without a
    // call: a stage compares a dozen times per block and rule.
    template <typename Word> static bool sameEnds(const char* a, const char* b, int length)
    {
        Word headA;
        Word headB;
        Word tailA;
        Word tailB;
        std::memcpy(&headA, a, sizeof headA);
        std::memcpy(&headB, b, sizeof headB);
        std::memcpy(&tailA, a + length - int(sizeof tailA), sizeof tailA);
        std::memcpy(&tailB, b + length - int(sizeof tailB), sizeof tailB);
        return headA == headB && tailA == tailB;
    }
    QByteArray m_keyword;
    int m_rareOffset = 0;   // of the rarest byte
    int m_secondOffset = 0; // of the next rarest, another offset where the keyword has two bytes or more
    char m_rareByte = 0;
    char m_secondByte = 0;
};

template <typename OnMatch>
void KeywordFinder::forEachMatch(const char* text, int size, int from, OnMatch onMatch) const
{
    const int length = m_keyword.size();
    const int lastStart = size - length;
    int next = std::max(0, from); // no match starts before
    int start = next;
    // Whole windows of positions, whose loads stay within the text, are gathered a stretch at a time,
    // without a branch per window: where the keyword is common one window in ten holds one, and a branch
    // on it went the wrong way about once per match.
    const int limit = size - std::max(m_rareOffset, m_secondOffset);
    int candidates[stretch];
    while (start < limit) {
        const int gatheredFrom = start;
        const int count = gatherCandidates(text, &start, std::min(limit, start + stretch), candidates, true);
        if (start == gatheredFrom)
            break; // no whole window left
        for (int i = 0; i < count; ++i) {
            const int candidate = candidates[i];
            if (candidate > lastStart)
                return;
            if (candidate >= next && matchesAt(text + candidate))
                next = onMatch(candidate);
        }
        if (next > lastStart)
            return;
        start = std::max(start, next);
    }
    // The rest, and all of it without vector instructions: the rarest byte found with memchr, which
    // libraries make fast on every processor.
    for (start = std::max(start, next); start <= lastStart;) {
        const auto hit = static_cast<const char*>(
            std::memchr(text + start + m_rareOffset, m_rareByte, size_t(lastStart - start + 1)));
        if (!hit)
            return;
        const int candidate = int(hit - text) - m_rareOffset;
        start = candidate + 1;
        if (text[candidate + m_secondOffset] == m_secondByte && matchesAt(text + candidate)) {
            next = onMatch(candidate);
            start = std::max(start, next);
        }
    }
}
