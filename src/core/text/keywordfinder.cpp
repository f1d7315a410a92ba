#include "keywordfinder.h"

#include <cstring>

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
    for (int i = 1; i < keyword.size(); ++i) {
        if (commonness(uchar(keyword.at(i))) < commonness(uchar(keyword.at(m_rareOffset))))
            m_rareOffset = i;
    }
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
    for (int i = 0; i < m_keyword.size(); ++i) {
        if (counts[uchar(m_keyword.at(i))] < counts[uchar(m_keyword.at(m_rareOffset))])
            m_rareOffset = i;
    }
}

int KeywordFinder::indexIn(const char* text, int size, int from) const
{
    const int length = m_keyword.size();
    if (from < 0 || size - from < length)
        return -1;
    const char* const begin = text;
    const char* const keyword = m_keyword.constData();
    const char rare = keyword[m_rareOffset];
    // The rare byte of a match can only stand within these bounds.
    const char* at = begin + from + m_rareOffset;
    const char* const end = begin + size - (length - m_rareOffset - 1);
    while (at < end) {
        at = static_cast<const char*>(std::memchr(at, rare, end - at));
        if (!at)
            return -1;
        const char* const start = at - m_rareOffset;
        // Most false hits differ at an end; checking those first saves a call.
        if (start[0] == keyword[0] && start[length - 1] == keyword[length - 1] &&
            std::memcmp(start, keyword, length) == 0)
            return int(start - begin);
        ++at;
    }
    return -1;
}
