#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

class QByteArray;
class QTextCodec;

// The characters of a code page of one- and two-byte characters (those CodePageTable knows) as UTF-8,
// looked up byte by byte: text in GBK or Big5 turned into UTF-8 without Qt's converters and without the
// string in between, several times faster, to the same bytes.
class CodePageUtf8
{
public:
    // The codec's table, built on its first use and kept; null where CodePageTable does not qualify it.
    static const CodePageUtf8* of(QTextCodec* codec);

    explicit CodePageUtf8(QTextCodec* codec);

    // data, which ends with a whole character, appended to out as UTF-8; false, with out as it was, at a
    // byte the table does not know (invalid, or part of a character of more than two bytes).
    bool toUtf8(const char* data, int size, QByteArray* out) const;

private:
    // A character's UTF-8, its length in the top byte; 0 where the bytes are none.
    static quint32 packed(const QString& character);

    std::array<bool, 256> m_leads{};
    std::array<quint32, 256> m_singles{};
    std::vector<quint32> m_pairs; // lead << 8 | trail
};
