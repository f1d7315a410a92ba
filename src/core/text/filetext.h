#pragma once

#include <QByteArray>
#include <QString>

class QTextCodec;

// Conversion between a file's bytes and its text, in the form every rewritten file gets: read with
// byte-order-mark detection and without carriage returns, written without byte-order mark and with a
// carriage return before every line feed, on every platform alike. Both directions are strict: bytes that
// do not decode, or text that does not encode, exactly and reversibly are refused rather than guessed at.
namespace FileText {

enum class Error
{
    None,
    NotText,     // NUL bytes, read neither through a UTF-16 or UTF-32 byte-order mark nor in those encodings
    Undecodable, // not valid in the encoding used for reading
    Unencodable, // holds characters the encoding used for writing lacks
    TooLarge,    // more than one buffer holds: as bytes, or as text where it must be converted to text
    ResultTooLarge, // the rules would make it more than one buffer holds
};

struct ByteOrderMark
{
    QTextCodec* codec = nullptr; // the encoding the mark names, null when there is no mark
    int length = 0;
    bool isWide = false; // UTF-16 or UTF-32, which hold NUL bytes as a matter of course
};
ByteOrderMark byteOrderMark(const QByteArray& bytes);

// UTF-16 or UTF-32, in which zero bytes are text.
bool isWide(const QTextCodec* codec);

// The bytes in codec, only where the conversion is exact: nothing left over or counted invalid, no lone
// surrogate, and converting back gives exactly the bytes. No byte-order mark is looked for.
bool decodeExactly(QTextCodec* codec, const char* data, int size, QString* text);
// Whether an encoder told of remaining characters after text held one back: only a high surrogate at the
// end can be one. Qt's own GB18030 encoder (that of Qt for Windows, built without ICU) tells of one after
// any text.
bool heldBackAtEnd(int remainingChars, const QString& text);

// Decodes in the encoding the byte-order mark names, else in codec; drops every carriage return. Bytes that
// might make a text of more than SizeLimits::maxTextUnits are refused as TooLarge.
Error decode(const QByteArray& bytes, QTextCodec* codec, QString* text);

// Encodes in codec, without byte-order mark, every line feed written as carriage return plus line feed. A
// text that would grow beyond SizeLimits::maxTextUnits through its line ends is refused as ResultTooLarge.
Error encode(const QString& text, QTextCodec* codec, QByteArray* bytes);

// Empty for a text that would grow beyond SizeLimits::maxTextUnits.
QString withCrLf(const QString& text);

} // namespace FileText
