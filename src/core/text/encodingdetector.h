#pragma once

#include <QByteArray>
#include <QVector>

class QTextCodec;

// The encoding of a file that names none, as far as its bytes tell, in this order: a byte-order mark
// decides; else bytes that are valid UTF-8 are UTF-8; else bytes with zeros in them go to the fallback (a
// UTF-16 or UTF-32 fallback takes them before the UTF-8 check, UTF-8 text never holds them); else the
// statistical detector (uchardet) looks at the first guessBytes. Its answer is taken only when it names
// a CJK code page of its own — GB18030, Big5, Shift_JIS, EUC-JP, EUC-KR or UHC — and every byte of the
// file decodes strictly in it; everything else means the fallback. Where the detector says GB18030, bytes
// that are valid GBK are read as GBK, so they are written back as GBK; a file that fails a GBK fallback but
// is valid GB18030 is read as GB18030.
//
// Short files are where the detector guesses worst: on them it names single-byte code pages of other
// languages, which is why any such answer is passed over rather than trusted, and why a GBK file is never
// taken for another encoding unless the detector names that encoding and the bytes fit it to the end. A GBK
// file that happens to be valid UTF-8 (short ones can be) is taken for UTF-8: no check can tell the two
// apart there.
class EncodingDetector
{
public:
    static constexpr int guessBytes = 64 * 1024;

    // Null: defaultFallback(). A UTF-8 fallback is no fallback (content that reaches it is not UTF-8):
    // the default one is taken instead.
    explicit EncodingDetector(QTextCodec* fallback = nullptr);

    QTextCodec* fallback() const { return m_fallback; }

    // The encoding to read content in, held whole.
    QTextCodec* codecFor(const QByteArray& content) const;
    // The same as the encodings to try in turn, the first that reads all of content to be taken (the last
    // whatever it reads): for a caller that finds out while it reads, without a pass of its own.
    QVector<QTextCodec*> codecsToTry(const QByteArray& content) const;

    // For content that is read piece by piece, once it turned out to be neither marked nor UTF-8: the
    // encodings to try in turn, given its first bytes (up to guessBytes are looked at), each taken only
    // where the whole content decodes strictly in it. The fallback comes last but one where GB18030 follows
    // a GBK fallback, else last.
    QVector<QTextCodec*> candidatesFor(const char* head, int size) const;

    // The detector's own answer for data (its first guessBytes), upper case: "GB18030", "BIG5",
    // "WINDOWS-1252", ...; empty where it has none.
    static QByteArray guess(const char* data, int size);

    // Every byte of data is a whole character of codec that encodes back to exactly those bytes.
    static bool decodesStrictly(QTextCodec* codec, const char* data, int size);

    // The system's 8-bit code page, or GBK where that is UTF-8 (as on most Linux systems).
    static QTextCodec* defaultFallback();

private:
    QTextCodec* m_fallback;
    QTextCodec* m_gb18030AfterFallback; // null unless the fallback is GBK
};
