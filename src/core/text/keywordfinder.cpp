/*
 * Looks for a keyword in a text by two of its bytes, the ones expected to be rarest, so that most
 * positions are ruled out without comparing the whole keyword. The constructor picks the two
 * offsets from a fixed ranking of bytes, and adaptTo picks them again from counts that countBytes
 * took of a sample. gatherCandidates then compares both bytes at many positions at once and
 * advances the caller's start past what it covered. A candidate is only a position where these two
 * bytes fit; the rest of the keyword is still unchecked.
 */
#include "keywordfinder.h"

#include "bitpositions.h"
#include "processorfeatures.h"

#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// How often a byte turns up in ordinary text, roughly: higher is more common.
int commonness(unsigned char byte)
{
    // The first test that fits decides, so the narrow sets must stay above the ranges that contain
    // them: 'e' gets 80 here, not the 50 of the other lower-case letters.
    if (byte >= 0xE4 && byte <= 0xE9) // lead bytes of the common CJK ideographs
        return 90;
    if (byte == ' ' || byte == 'e' || byte == 't' || byte == 'a' || byte == 'o' || byte == 'i' || byte == 'n')
        return 80;
    if (byte == 0xE3 || byte == 0xEF) // lead bytes of CJK punctuation and full-width forms
        return 70;
    if (byte == 's' || byte == 'r' || byte == 'h' || byte == 'l' || byte == 'd' || byte == '\n')
        return 70;
    if (byte >= 0x80 && byte <= 0xBF) // continuation bytes, spread over 64 values
        return 50;
    if (byte >= 'a' && byte <= 'z')
        return 50;
    if ((byte >= '0' && byte <= '9') || byte == ',' || byte == '.' || byte == '\t')
        return 40;
    if (byte >= 'A' && byte <= 'Z')
        return 30;
    if (byte < 0x80 && byte >= 0x20)
        return 20;
    return 10;
}

#ifdef __SSE2__
// The keyword's two bytes the search looks for, each at its offset.
struct BytePair
{
    int rareOffset;
    int secondOffset;
    char rare;
    char second;
};

// Bit i of the result is set where a keyword starting at at + i would have both bytes in place.
// Sixteen bytes are read from each offset, so at plus the larger offset plus 16 must not pass the
// end of the text.
inline quint32 pairsOfSixteen(const char* at, const BytePair& pair, __m128i rare, __m128i second)
{
    const __m128i atRare = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + pair.rareOffset));
    const __m128i atSecond = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + pair.secondOffset));
    return quint32(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atRare, rare), _mm_cmpeq_epi8(atSecond, second))));
}

// Windows of thirty-two positions from *start while they end at or before limit.
int gatherByThirtyTwo(const char* text, int* start, int limit, const BytePair& pair, int* candidates)
{
    const __m128i rare = _mm_set1_epi8(pair.rare);
    const __m128i second = _mm_set1_epi8(pair.second);
    int count = 0;
    int at = *start;
    for (; at + 32 <= limit; at += 32) {
        const quint32 bits = pairsOfSixteen(text + at, pair, rare, second) |
                             pairsOfSixteen(text + at + 16, pair, rare, second) << 16;
        count = appendEachBit(bits, candidates, count, [at](int offset) { return at + offset; });
    }
    *start = at;
    return count;
}
#endif

#ifdef DARVIO_RUN_TIME_VECTORS
__attribute__((target("avx2"))) inline quint32 pairsOfThirtyTwo(const char* at, const BytePair& pair,
                                                                __m256i rare, __m256i second)
{
    const __m256i atRare = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + pair.rareOffset));
    const __m256i atSecond = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + pair.secondOffset));
    // The mask is a signed int, negative when the last of the 32 positions matches. Without the
    // cast to quint32, widening it to 64 bits would fill the upper half with false candidates.
    return quint32(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(atRare, rare), _mm256_cmpeq_epi8(atSecond, second))));
}

// The same with windows of sixty-four.
__attribute__((target("avx2"))) int gatherBySixtyFour(const char* text, int* start, int limit,
                                                      const BytePair& pair, int* candidates)
{
    const __m256i rare = _mm256_set1_epi8(pair.rare);
    const __m256i second = _mm256_set1_epi8(pair.second);
    int count = 0;
    int at = *start;
    for (; at + 64 <= limit; at += 64) {
        // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
        const quint64 bits = pairsOfThirtyTwo(text + at, pair, rare, second) |
                             quint64(pairsOfThirtyTwo(text + at + 32, pair, rare, second)) << 32;
        count = appendEachBit(bits, candidates, count, [at](int offset) { return at + offset; });
    }
    *start = at;
    return count;
}
#endif

} // namespace

KeywordFinder::KeywordFinder(const QByteArray& keyword) : m_keyword(keyword)
{
    chooseOffsets([](unsigned char byte) { return commonness(byte); });
}

KeywordFinder::ByteCounts KeywordFinder::countBytes(const char* sample, int size)
{
    // Zeroed by the braces. The cast below keeps bytes from 0x80 up from becoming negative indexes
    // where char is signed.
    ByteCounts counts{};
    for (int i = 0; i < size; ++i)
        ++counts[uchar(sample[i])];
    return counts;
}

// Changes the offsets that searches read, so it must not run during a search on the same object.
// Counts that are all zero make every byte equal, which selects the keyword's first and last
// bytes.
void KeywordFinder::adaptTo(const ByteCounts& counts)
{
    chooseOffsets([&counts](unsigned char byte) { return counts[byte]; });
}

// The rarest byte, then the rarest at another offset; among equals the first, then the one farthest from
// it, as bytes far apart are the least related.
template <typename Rarity> void KeywordFinder::chooseOffsets(Rarity rarity)
{
    // The keyword must not be empty, since the byte at offset 0 is read in any case. With the
    // fixed ranking, "exit" gets x at 1 as its rare byte (50 against 80), then t at 3, which ties
    // with e and i but lies farther away.
    const int length = m_keyword.size();
    auto rarityAt = [&](int offset) { return rarity(uchar(m_keyword.at(offset))); };
    m_rareOffset = 0;
    for (int i = 1; i < length; ++i) {
        if (rarityAt(i) < rarityAt(m_rareOffset))
            m_rareOffset = i;
    }
    // Equal offsets mean that no second byte is chosen yet. For a keyword of one byte they stay
    // equal, and both comparisons test the same byte.
    m_secondOffset = m_rareOffset;
    for (int i = 0; i < length; ++i) {
        if (i == m_rareOffset)
            continue;
        if (m_secondOffset == m_rareOffset || rarityAt(i) < rarityAt(m_secondOffset) ||
            (rarityAt(i) == rarityAt(m_secondOffset) &&
             std::abs(i - m_rareOffset) > std::abs(m_secondOffset - m_rareOffset)))
            m_secondOffset = i;
    }
    m_rareByte = m_keyword.at(m_rareOffset);
    m_secondByte = m_keyword.at(m_secondOffset);
}

int KeywordFinder::indexIn(const char* text, int size, int from) const
{
    if (from < 0)
        return -1;
    int found = -1;
    forEachMatch(text, size, from, [&found, size](int at) {
        found = at;
        return size + 1;
    });
    return found;
}

// Whole windows only: a stretch's end, and what is too short for a window before the last position whose
// loads stay within the text, is for the caller.
int KeywordFinder::gatherCandidates(const char* text, int* start, int limit, int* candidates,
                                    bool widest) const
{
#ifdef __SSE2__
    const BytePair pair{m_rareOffset, m_secondOffset, m_rareByte, m_secondByte};
    int count = 0;
#ifdef DARVIO_RUN_TIME_VECTORS
    // The AVX2 code may run only after this check: a processor without it would stop at an illegal
    // instruction.
    if (widest && processorHasAvx2())
        count = gatherBySixtyFour(text, start, limit, pair, candidates);
#endif
    // Goes on from where the wider windows left start and appends behind their candidates, so
    // positions stay in ascending order.
    return count + gatherByThirtyTwo(text, start, limit, pair, candidates + count);
#else
    Q_UNUSED(text)
    Q_UNUSED(start)
    Q_UNUSED(limit)
    Q_UNUSED(candidates)
    Q_UNUSED(widest)
    return 0;
#endif
}

QVector<int> KeywordFinder::candidatesIn(const QByteArray& text, bool widest) const
{
    QVector<int> all;
    // Positions below limit have both bytes within the text, but the keyword's own end may still
    // lie beyond it. A text of 100 bytes with offsets 0 and 5 gives 95: windows start at 0 and 32,
    // and positions from 64 on are not gathered.
    const int limit = text.size() - std::max(m_rareOffset, m_secondOffset);
    int candidates[stretch];
    for (int start = 0; start < limit;) {
        const int gatheredFrom = start;
        const int count =
            gatherCandidates(text.constData(), &start, std::min(limit, start + stretch), candidates, widest);
        // No whole window fitted, or the build has no SSE2; without this the loop would never end.
        if (start == gatheredFrom)
            break;
        for (int i = 0; i < count; ++i)
            all.append(candidates[i]);
    }
    return all;
}
