/*
 * Fills small lookup tables from the keywords and scans a stretch of text against them, giving the
 * positions where a group of keywords may start. The constructor writes the tables, and the scans
 * only read them. In a scan one position passes from the loop over sixty-four bytes to the one
 * over thirty-two and then to the one over single bytes; each goes on where the last stopped and
 * appends behind its candidates, so the output is ascending and without gaps. The vector loops and
 * groupsAt apply the same test, so a change to one has to be made in all.
 */
#include "keywordsetfinder.h"

#include "bitpositions.h"
#include "processorfeatures.h"

#include <algorithm>

namespace {

using Candidate = KeywordSetFinder::Candidate;

#ifdef DARVIO_RUN_TIME_VECTORS
// The groups that may start at each of sixteen positions from text on, which reads eighteen bytes.
__attribute__((target("ssse3"))) inline __m128i groupsOfSixteen(const char* text, const __m128i* lowHalves,
                                                                const __m128i* highHalves)
{
    // The shuffle writes zero for an index byte whose top bit is set, so unmasked bytes of 0x80
    // and above, such as those of Chinese text, would lose every group.
    const __m128i halfMask = _mm_set1_epi8(0x0F);
    __m128i groups = _mm_set1_epi8(char(0xFF));
    for (int offset = 0; offset < 3; ++offset) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + offset));
        const __m128i low = _mm_and_si128(bytes, halfMask);
        // The shift works on sixteen-bit lanes, so bits of the neighbouring byte come in and the
        // mask removes them: bytes E4 B8 form the lane B8E4, shifted 0B8E, masked 0B0E, which
        // gives the high halves E and B.
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), halfMask);
        groups = _mm_and_si128(groups, _mm_and_si128(_mm_shuffle_epi8(lowHalves[offset], low),
                                                     _mm_shuffle_epi8(highHalves[offset], high)));
    }
    return groups;
}

// Windows of thirty-two positions from *at while they end at or before end and their loads within size.
__attribute__((target("ssse3"))) int byThirtyTwo(const char* text, int size, int* at, int end,
                                                 const quint8 (*lowTables)[16],
                                                 const quint8 (*highTables)[16], Candidate* candidates)
{
    __m128i lowHalves[3];
    __m128i highHalves[3];
    for (int offset = 0; offset < 3; ++offset) {
        // An aligned load: the tables start on a sixteen-byte boundary and each row has sixteen
        // bytes, so every row is aligned too.
        lowHalves[offset] = _mm_load_si128(reinterpret_cast<const __m128i*>(lowTables[offset]));
        highHalves[offset] = _mm_load_si128(reinterpret_cast<const __m128i*>(highTables[offset]));
    }
    const __m128i none = _mm_setzero_si128();
    int count = 0;
    int start = *at;
    // The last load starts at start + 18 and ends at start + 34, hence the two extra bytes. With
    // size and end at 97 the windows at 0 and 32 run, but the one at 64 would need 98 bytes, so
    // *at stays at 64 for the next loop.
    for (; start + 32 <= end && start + 32 + 2 <= size; start += 32) {
        alignas(16) quint8 groups[64];
        const __m128i first = groupsOfSixteen(text + start, lowHalves, highHalves);
        const __m128i second = groupsOfSixteen(text + start + 16, lowHalves, highHalves);
        _mm_store_si128(reinterpret_cast<__m128i*>(groups), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(groups + 16), second);
        // A set bit marks a position left with no group; inverted, bit n stands for a candidate at
        // start + n, with its groups in groups[n].
        const quint32 empty = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(first, none))) |
                              quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(second, none))) << 16;
        count = appendEachBit(~empty, candidates, count, [start, &groups](int offset) {
            return Candidate{start + offset, groups[offset]};
        });
    }
    *at = start;
    return count;
}

// Reads thirty-four bytes from text on, in loads of thirty-two at offsets 0, 1 and 2.
__attribute__((target("avx2"))) inline __m256i groupsOfThirtyTwo(const char* text, const __m256i* lowHalves,
                                                                 const __m256i* highHalves)
{
    const __m256i halfMask = _mm256_set1_epi8(0x0F);
    __m256i groups = _mm256_set1_epi8(char(0xFF));
    for (int offset = 0; offset < 3; ++offset) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + offset));
        const __m256i low = _mm256_and_si256(bytes, halfMask);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halfMask);
        groups = _mm256_and_si256(groups, _mm256_and_si256(_mm256_shuffle_epi8(lowHalves[offset], low),
                                                           _mm256_shuffle_epi8(highHalves[offset], high)));
    }
    return groups;
}

// The same with windows of sixty-four; the byte shuffles look up each half of a vector in the same table.
__attribute__((target("avx2"))) int bySixtyFour(const char* text, int size, int* at, int end,
                                                const quint8 (*lowTables)[16], const quint8 (*highTables)[16],
                                                Candidate* candidates)
{
    __m256i lowHalves[3];
    __m256i highHalves[3];
    for (int offset = 0; offset < 3; ++offset) {
        lowHalves[offset] =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lowTables[offset])));
        highHalves[offset] =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(highTables[offset])));
    }
    const __m256i none = _mm256_setzero_si256();
    int count = 0;
    int start = *at;
    // Loads reach start + 66. A full stretch of 1024 positions takes sixteen windows if two more
    // bytes follow it in the text.
    for (; start + 64 <= end && start + 64 + 2 <= size; start += 64) {
        alignas(32) quint8 groups[64];
        const __m256i first = groupsOfThirtyTwo(text + start, lowHalves, highHalves);
        const __m256i second = groupsOfThirtyTwo(text + start + 32, lowHalves, highHalves);
        _mm256_store_si256(reinterpret_cast<__m256i*>(groups), first);
        _mm256_store_si256(reinterpret_cast<__m256i*>(groups + 32), second);
        // The mask comes as an int, negative when its top bit is set. Without the cast to quint32
        // it would be sign-extended, marking all of the second half empty and losing its
        // candidates.
        const quint64 empty = quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, none)))) |
                              quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(second, none)))) << 32;
        count = appendEachBit(~empty, candidates, count, [start, &groups](int offset) {
            return Candidate{start + offset, groups[offset]};
        });
    }
    *at = start;
    return count;
}
#endif

} // namespace

KeywordSetFinder::KeywordSetFinder(const QVector<QByteArray>& keywords)
{
    for (int index = 0; index < keywords.size(); ++index) {
        const QByteArray& keyword = keywords.at(index);
        // Keywords eight apart share a bit: 2 and 10 both set 0x04.
        const quint8 group = quint8(1u << groupOf(index));
        for (int offset = 0; offset < fingerprintSize; ++offset) {
            // Past its end a short keyword accepts any byte, so its bit goes into all sixteen
            // entries of both tables. The keyword "a" (0x61) sets low entry 1 and high entry 6 at
            // offset 0, and everything at offsets 1 and 2.
            const bool beyondEnd = offset >= keyword.size();
            const uchar byte = beyondEnd ? 0 : uchar(keyword.at(offset));
            for (int half = 0; half < 16; ++half) {
                // The halves are recorded apart, so keywords of one group mix: with 0x41 and 0x52
                // at the same offset, 0x42 and 0x51 pass as well.
                if (beyondEnd || (byte & 0x0F) == half)
                    m_lowHalves[offset][half] |= group;
                if (beyondEnd || byte >> 4 == half)
                    m_highHalves[offset][half] |= group;
            }
        }
    }
}

int KeywordSetFinder::findCandidates(const char* text, int size, int from, Candidate* candidates,
                                     Vectors vectors) const
{
    // Limits where a candidate may start, not what is read: the lookups go up to two bytes past
    // end where the text has them, so a keyword across the edge of a stretch is still found. With
    // from at or past size no loop runs and the result is 0.
    const int end = std::min(size, from + stretch);
    int at = from;
    int count = 0;
#ifdef DARVIO_RUN_TIME_VECTORS
    if (vectors == Vectors::Widest && processorHasAvx2())
        count = bySixtyFour(text, size, &at, end, m_lowHalves, m_highHalves, candidates);
    // Widest comes here too: without AVX2 for nearly the whole stretch, with it for at most one
    // window that the wider loop left over.
    if (vectors != Vectors::None && processorHasSsse3())
        count += byThirtyTwo(text, size, &at, end, m_lowHalves, m_highHalves, candidates + count);
#else
    Q_UNUSED(vectors)
#endif
    return count + candidatesOneByOne(text, size, at, end, candidates + count);
}

int KeywordSetFinder::candidatesOneByOne(const char* text, int size, int from, int end,
                                         Candidate* candidates) const
{
    int count = 0;
    for (int at = from; at < end; ++at) {
        const quint8 groups = groupsAt(text, at, size);
        if (groups != 0)
            candidates[count++] = {at, groups};
    }
    return count;
}

// Bytes past the end of the text rule out no group: no keyword that reaches there can stand at at anyway.
quint8 KeywordSetFinder::groupsAt(const char* text, int at, int size) const
{
    quint8 groups = 0xFF;
    // With size 10 and at 9 only offset 0 is tested, so a group of three-byte keywords can still
    // be reported there. The caller has to check that a keyword fits in the text before comparing
    // it.
    for (int offset = 0; offset < fingerprintSize && at + offset < size; ++offset) {
        const uchar byte = uchar(text[at + offset]);
        groups &= m_lowHalves[offset][byte & 0x0F] & m_highHalves[offset][byte >> 4];
    }
    return groups;
}
