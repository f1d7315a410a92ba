/*
 * Turns code page bytes into UTF-8 through lookup tables, built once per codec under a lock. The
 * constructor decodes the characters that CodePageTable accepts and stores each as one packed
 * number, with 0 for bytes that have none. Conversion then only reads the tables, and a 0 met on
 * the way makes it fail and restore the output's length.
 */
#include "codepageutf8.h"

#include "codepagetable.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QTextCodec>
#include <QtEndian>

#include <cstring>
#include <map>
#include <memory>

namespace {

bool asciiOnly(const char* data)
{
    quint64 word;
    std::memcpy(&word, data, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

} // namespace

const CodePageUtf8* CodePageUtf8::of(QTextCodec* codec)
{
    // Codecs live as long as the program, and so do their tables.
    static QMutex mutex;
    static std::map<QTextCodec*, std::unique_ptr<CodePageUtf8>> tables;
    // The constructor uses this same table without a null check, so codecs that do not qualify
    // must be turned away here.
    if (!CodePageTable::of(codec))
        return nullptr;
    const QMutexLocker lock(&mutex);
    std::unique_ptr<CodePageUtf8>& table = tables[codec];
    if (!table)
        table = std::make_unique<CodePageUtf8>(codec);
    return table.get();
}

// Learnt from the codec through the characters CodePageTable takes as valid, each decoded once.
CodePageUtf8::CodePageUtf8(QTextCodec* codec) : m_pairs(256 * 256, 0)
{
    const CodePageTable* table = CodePageTable::of(codec);
    const auto decoded = [codec](const char* bytes, int size) {
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        return codec->toUnicode(bytes, size, &state);
    };
    for (int byte = 0x80; byte < 0x100; ++byte) {
        const char single = char(byte);
        if (table->isValid(&single, 1))
            m_singles[size_t(byte)] = packed(decoded(&single, 1));
    }
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int trail = 0x20; trail < 0x100; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            // Two single-byte characters in a row are valid too, so a lead that is a character
            // itself must not enter the pairs.
            if (m_singles[size_t(lead)] || !table->isValid(pair, 2))
                continue;
            m_pairs[size_t(lead << 8 | trail)] = packed(decoded(pair, 2));
            m_leads[size_t(lead)] = true;
        }
    }
}

quint32 CodePageUtf8::packed(const QString& character)
{
    const QByteArray utf8 = character.toUtf8();
    // A surrogate pair needs four bytes of UTF-8, which leaves no room for the length, so it
    // counts as unknown.
    if (character.size() != 1 || utf8.size() > 3)
        return 0;
    // U+4E2D, in UTF-8 E4 B8 AD, becomes 0x03ADB8E4.
    quint32 value = quint32(utf8.size()) << 24;
    for (int i = 0; i < utf8.size(); ++i)
        value |= quint32(uchar(utf8.at(i))) << (8 * i);
    return value;
}

bool CodePageUtf8::toUtf8(const char* data, int size, QByteArray* out) const
{
    const int start = out->size();
    // Three bytes of UTF-8 at most for every byte, and room to write four at a time.
    out->resize(start + 3 * size + 4);
    char* to = out->data() + start;
    const auto* from = reinterpret_cast<const uchar*>(data);
    const uchar* const end = from + size;
    while (from < end) {
        // Tested only where a character starts, so a second byte below 0x80 is not taken for
        // ASCII.
        if (end - from >= 8 && asciiOnly(reinterpret_cast<const char*>(from))) {
            std::memcpy(to, from, 8);
            from += 8;
            to += 8;
            continue;
        }
        const uchar byte = *from;
        if (byte < 0x80) {
            *to++ = char(byte);
            ++from;
            continue;
        }
        quint32 character = 0;
        if (m_leads[byte]) {
            // A first byte with nothing after it leaves character at 0 and fails below.
            if (end - from >= 2)
                character = m_pairs[size_t(byte << 8 | from[1])];
            from += 2;
        } else {
            character = m_singles[byte];
            from += 1;
        }
        if (character == 0) {
            out->resize(start);
            return false;
        }
        const quint32 bytes = qToLittleEndian(character & 0xFFFFFF); // the first byte first
        // Four bytes are written but only the length is advanced; the next character or the final
        // resize disposes of the surplus.
        std::memcpy(to, &bytes, 4);
        to += character >> 24;
    }
    out->resize(int(to - out->constData()));
    return true;
}
