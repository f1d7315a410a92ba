#include "filetext.h"

#include "sizelimits.h"
#include "utf16bytes.h"

#include <QCoreApplication>
#include <QTextCodec>

#include <cstring>

namespace {

// Qt's UTF-16 and UTF-32 codecs of fixed byte order; those without it would look for a mark themselves.
enum Mib
{
    Utf8 = 106,
    Utf16BigEndian = 1013,
    Utf16LittleEndian = 1014,
    Utf16 = 1015,
    Utf32 = 1017,
    Utf32BigEndian = 1018,
    Utf32LittleEndian = 1019,
};

// UTF-16 of one byte order goes without Qt's converters, with the same result.
bool isUtf16OfOneByteOrder(const QTextCodec* codec)
{
    return codec->mibEnum() == Utf16BigEndian || codec->mibEnum() == Utf16LittleEndian;
}

bool startsWith(const QByteArray& bytes, const char* mark, int length)
{
    return bytes.size() >= length && std::memcmp(bytes.constData(), mark, length) == 0;
}

// Some codecs (those Qt takes from ICU among them) never count what they could not convert and silently
// drop a character cut off at the end, so a conversion counts only when converting back gives exactly
// what went in.
QString toText(QTextCodec* codec, const char* data, int size, bool* exact)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(data, size, &state);
    *exact = state.invalidChars == 0 && state.remainingChars == 0;
    return text;
}

QByteArray toBytes(QTextCodec* codec, const QString& text, bool* exact)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    *exact = state.invalidChars == 0 && !FileText::heldBackAtEnd(state.remainingChars, text);
    return bytes;
}

// Qt 5's UTF-32 encoder sizes its output by UTF-16 units, which leaves four stray bytes at the end for every
// character outside the Basic Multilingual Plane; only the bytes before them are the encoding.
bool reproduces(const QByteArray& again, const char* data, int size, const QTextCodec* codec)
{
    const int mib = codec->mibEnum();
    const bool strayTail = mib == Utf32 || mib == Utf32BigEndian || mib == Utf32LittleEndian;
    if (again.size() < size || (again.size() > size && !strayTail))
        return false;
    return std::memcmp(again.constData(), data, size) == 0;
}

} // namespace

namespace FileText {

ByteOrderMark byteOrderMark(const QByteArray& bytes)
{
    // UTF-32 first: its little-endian mark begins with the UTF-16 one.
    static const struct
    {
        const char* mark;
        int length;
        int mib;
    } marks[] = {
        {"\xFF\xFE\x00\x00", 4, Utf32LittleEndian},
        {"\x00\x00\xFE\xFF", 4, Utf32BigEndian},
        {"\xEF\xBB\xBF", 3, Utf8},
        {"\xFF\xFE", 2, Utf16LittleEndian},
        {"\xFE\xFF", 2, Utf16BigEndian},
    };
    for (const auto& candidate : marks) {
        if (startsWith(bytes, candidate.mark, candidate.length))
            return {QTextCodec::codecForMib(candidate.mib), candidate.length, candidate.mib != Utf8};
    }
    return {};
}

bool isWide(const QTextCodec* codec)
{
    switch (codec->mibEnum()) {
    case Utf16BigEndian:
    case Utf16LittleEndian:
    case Utf16:
    case Utf32:
    case Utf32BigEndian:
    case Utf32LittleEndian:
        return true;
    default:
        return false;
    }
}

bool heldBackAtEnd(int remainingChars, const QString& text)
{
    return remainingChars != 0 && !text.isEmpty() && text.back().isHighSurrogate();
}

bool decodeExactly(QTextCodec* codec, const char* data, int size, QString* text)
{
    bool exact = false;
    *text = toText(codec, data, size, &exact);
    if (!exact || !text->isValidUtf16()) // a lone surrogate is no character in any encoding
        return false;
    const QByteArray again = toBytes(codec, *text, &exact);
    return exact && reproduces(again, data, size, codec);
}

Error decode(const QByteArray& bytes, QTextCodec* codec, QString* text)
{
    // A converter may make up to one code unit of every byte.
    if (bytes.size() > SizeLimits::maxTextUnits)
        return Error::TooLarge;
    const ByteOrderMark mark = byteOrderMark(bytes);
    if (mark.codec)
        codec = mark.codec;
    if (!isWide(codec) && bytes.contains('\0'))
        return Error::NotText;
    const char* const data = bytes.constData() + mark.length;
    const int size = bytes.size() - mark.length;
    if (isUtf16OfOneByteOrder(codec)) {
        const bool bigEndian = codec->mibEnum() == Utf16BigEndian;
        return Utf16Bytes::toTextWithoutCarriageReturns(data, size, bigEndian, text) ? Error::None
                                                                                     : Error::Undecodable;
    }

    QString decoded;
    if (!decodeExactly(codec, data, size, &decoded))
        return Error::Undecodable;

    decoded.remove(QLatin1Char('\r'));
    *text = decoded;
    return Error::None;
}

Error encode(const QString& text, QTextCodec* codec, QByteArray* bytes)
{
    // Every code unit has its two bytes in UTF-16, a lone surrogate too: none is refused.
    if (isUtf16OfOneByteOrder(codec)) {
        const bool bigEndian = codec->mibEnum() == Utf16BigEndian;
        return Utf16Bytes::withCrLf(text, bigEndian, SizeLimits::maxTextUnits, bytes) ? Error::None
                                                                                      : Error::ResultTooLarge;
    }
    const QString lines = withCrLf(text);
    if (lines.isEmpty() && !text.isEmpty())
        return Error::ResultTooLarge;
    bool exact = false;
    const QByteArray encoded = toBytes(codec, lines, &exact);
    if (!exact || toText(codec, encoded.constData(), encoded.size(), &exact) != lines || !exact)
        return Error::Unencodable;
    *bytes = encoded;
    return Error::None;
}

QString withCrLf(const QString& text)
{
    const int lineFeeds = text.count(QLatin1Char('\n'));
    if (lineFeeds == 0)
        return text;
    const qint64 size = SizeLimits::sizeAfterAdding(text.size(), lineFeeds, SizeLimits::maxTextUnits);
    if (size < 0)
        return QString();
    QString result(int(size), Qt::Uninitialized);
    QChar* out = result.data();
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            *out++ = QLatin1Char('\r');
        *out++ = c;
    }
    return result;
}

} // namespace FileText
