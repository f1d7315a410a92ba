#pragma once

#include <QByteArray>
#include <QString>

// UTF-16 text held as bytes of one byte order, to and from a string in one pass each, and to and from UTF-8
// piece by piece. Qt's converters go byte by byte, and each conversion is checked by one back: on a UTF-16
// file of a hundred megabytes those cost several times what its rules do.
namespace Utf16Bytes {

// The code units of data in the byte order bigEndian tells, every carriage return dropped; false where the
// bytes are no UTF-16 text: an odd count, or a surrogate without its other half. What
// FileText::decodeExactly accepts in Qt's UTF-16 codecs of one byte order, and the text it makes of it.
bool toTextWithoutCarriageReturns(const char* data, int size, bool bigEndian, QString* text);

// The text's code units as bytes of that byte order, a carriage return before every line feed; false where
// that would make more than limit code units.
bool withCrLf(const QString& text, bool bigEndian, qint64 limit, QByteArray* bytes);

// What a piece of UTF-16 leaves open for the next: the first byte of a code unit it cut, a high surrogate
// waiting for its low one.
struct PieceState
{
    int pendingByte = -1;
    ushort highSurrogate = 0;

    bool isClosed() const { return pendingByte < 0 && highSurrogate == 0; }
};

// A piece of UTF-16 appended to out as UTF-8, code unit by code unit, a pair as its one character. False at a
// surrogate without its other half (out then holds the piece up to there). The whole is valid UTF-16 where
// every piece is and the last leaves the state closed.
bool appendAsUtf8(QByteArray& out, const char* data, int size, bool bigEndian, PieceState* state);
// The most that appendAsUtf8 makes of size bytes.
inline int utf8Room(int size)
{
    return 3 * (size / 2 + 1);
}

// A piece of valid UTF-8 appended to out as UTF-16 of that byte order. A character the piece cuts waits in
// pending for the rest of it.
void appendUtf8(QByteArray& out, const char* data, int size, bool bigEndian, QByteArray* pending);

} // namespace Utf16Bytes
