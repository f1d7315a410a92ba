#pragma once

#include <QByteArray>

// Whole-buffer operations on UTF-8 text held as bytes. They let the common case (a UTF-8 file under the
// UTF-8 setting) be rewritten without ever widening the text to UTF-16 and back.
namespace Utf8Bytes {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF, no sequence cut off at the end.
// Exactly what Qt's UTF-8 decoder accepts without counting an invalid or a pending character.
bool isValid(const char* data, int size);
inline bool isValid(const QByteArray& bytes)
{
    return isValid(bytes.constData(), bytes.size());
}
// The same on every processor by the state machine alone, which isValid leaves for sixteen bytes at a time
// where the processor has the instructions: tests compare the two.
bool isValidWithoutVectors(const char* data, int size);

// The same for text that comes in pieces, which may split a character: *state is 0 before the first piece
// and carries what the last one left open. False as soon as the bytes so far cannot start valid text; the
// whole is valid when the last piece leaves *state at 0.
bool isValidPiece(const char* data, int size, quint64* state);

// Every carriage return dropped, wherever it stands. Shares the input when there is none.
QByteArray withoutCarriageReturns(const QByteArray& bytes);

// Every line feed preceded by a carriage return. Shares the input when there is no line feed.
QByteArray withCrLf(const QByteArray& bytes);

// The same two for text that comes block by block: the result is appended to out.
void appendWithoutCarriageReturns(QByteArray& out, const char* data, int size);
// False, with out unchanged, where the result would be larger than limit bytes.
bool appendWithCrLf(QByteArray& out, const char* data, int size, qint64 limit);

} // namespace Utf8Bytes
