#pragma once

#include <QByteArray>

#include <array>

// Finds a keyword in bytes the way memchr finds a byte, which is what makes it fast: it looks for the
// keyword's rarest byte (by the usual frequencies in English and Chinese UTF-8 text) with memchr and
// compares the whole keyword only where that byte turns up.
class KeywordFinder
{
public:
    explicit KeywordFinder(const QByteArray& keyword); // not empty

    // How often each byte value occurs in a sample of the text to be searched.
    using ByteCounts = std::array<int, 256>;
    static ByteCounts countBytes(const char* sample, int size);
    // Looks for the keyword's byte that is rarest in the sample instead: for text in another encoding than
    // UTF-8 (in GBK the first bytes of common characters are the most frequent bytes of all), or of unusual
    // content.
    void adaptTo(const ByteCounts& counts);

    // Position of the first occurrence at or after from, or -1.
    int indexIn(const QByteArray& text, int from = 0) const
    {
        return indexIn(text.constData(), text.size(), from);
    }
    int indexIn(const char* text, int size, int from = 0) const;
    int size() const { return m_keyword.size(); }
    const QByteArray& keyword() const { return m_keyword; }

private:
    QByteArray m_keyword;
    int m_rareOffset = 0;
};
