#pragma once

#include <QByteArray>

class QTextCodec;

// The encoding of a file that names none, as far as its bytes tell: a byte-order mark decides; else bytes
// that are valid UTF-8 are UTF-8; else the fallback. A UTF-16 or UTF-32 fallback takes bytes with zeros in
// them, which UTF-8 text never holds. A GBK file that happens to be valid UTF-8 (short ones
// can be) is taken for UTF-8: no check can tell the two apart there.
namespace AutoEncoding {

QTextCodec* codecFor(const QByteArray& bytes, QTextCodec* fallback);

// The system's 8-bit code page, or GBK where that is UTF-8 (as on most Linux systems).
QTextCodec* defaultFallback();

} // namespace AutoEncoding
