#include "keywordfinder.h"

#include <cstdlib>

namespace {

// How often a byte turns up in ordinary text, roughly: higher is more common.
int commonness(unsigned char byte)
{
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

} // namespace

KeywordFinder::KeywordFinder(const QByteArray& keyword) : m_keyword(keyword)
{
    chooseOffsets([](unsigned char byte) { return commonness(byte); });
}

KeywordFinder::ByteCounts KeywordFinder::countBytes(const char* sample, int size)
{
    ByteCounts counts{};
    for (int i = 0; i < size; ++i)
        ++counts[uchar(sample[i])];
    return counts;
}

void KeywordFinder::adaptTo(const ByteCounts& counts)
{
    chooseOffsets([&counts](unsigned char byte) { return counts[byte]; });
}

// The rarest byte, then the rarest at another offset; among equals the first, then the one farthest from
// it, as bytes far apart are the least related.
template <typename Rarity> void KeywordFinder::chooseOffsets(Rarity rarity)
{
    const int length = m_keyword.size();
    auto rarityAt = [&](int offset) { return rarity(uchar(m_keyword.at(offset))); };
    m_rareOffset = 0;
    for (int i = 1; i < length; ++i) {
        if (rarityAt(i) < rarityAt(m_rareOffset))
            m_rareOffset = i;
    }
    m_secondOffset = m_rareOffset;
    for (int i = 0; i < length; ++i) {
        if (i == m_rareOffset)
            continue;
        if (m_secondOffset == m_rareOffset || rarityAt(i) < rarityAt(m_secondOffset) ||
            (rarityAt(i) == rarityAt(m_secondOffset) &&
             std::abs(i - m_rareOffset) > std::abs(m_secondOffset - m_rareOffset)))
            m_secondOffset = i;
    }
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
