#pragma once

#include <QByteArray>
#include <QString>

// UTF-16 text held as bytes of one byte order, to and from a string in one pass each. Qt's converters go
// byte by byte, and each conversion is checked by one back: on a UTF-16 file of a hundred megabytes those
// cost several times what its rules do.
namespace Utf16Bytes {

// The code units of data in the byte order bigEndian tells, every carriage return dropped; false where the
// bytes are no UTF-16 text: an odd count, or a surrogate without its other half. What
// FileText::decodeExactly accepts in Qt's UTF-16 codecs of one byte order, and the text it makes of it.
bool toTextWithoutCarriageReturns(const char* data, int size, bool bigEndian, QString* text);

// The text's code units as bytes of that byte order, a carriage return before every line feed; false where
// that would make more than limit code units.
bool withCrLf(const QString& text, bool bigEndian, qint64 limit, QByteArray* bytes);

} // namespace Utf16Bytes
