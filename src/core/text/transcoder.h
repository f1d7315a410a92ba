#pragma once

#include "filetext.h"
#include "outputencoding.h"
#include "unconvertible.h"

#include <QByteArray>
#include <QString>

class CodePageUtf8;
class QTextCodec;

// Content in one encoding turned into another, strictly both ways: bytes that do not decode are refused as
// Undecodable (NUL bytes, outside UTF-16 and UTF-32, as NotText), and a character the target cannot hold as
// Unencodable, with where it stands; nothing is ever replaced by a '?'. The content may come in pieces of
// any size: a character a piece cuts waits for the next. Line ends and every other character go through as
// they are; no byte-order mark is read or written here.
class Transcoder
{
public:
    Transcoder(QTextCodec* from, OutputEncoding::Target to);

    // The converted bytes of data appended to out, as far as whole characters reach; false on the first
    // failure, after which error() and unconvertible() say what it was.
    bool convert(const char* data, int size, QByteArray* out);
    // The end of the content: false where a character is left cut off.
    bool finish(QByteArray* out);

    FileText::Error error() const { return m_error; }
    const Unconvertible& unconvertible() const { return m_unconvertible; }

    // Where the first character of text that codec cannot hold stands; not set where there is none.
    static Unconvertible locate(const QString& text, QTextCodec* codec, const QString& encodingShown);

private:
    int wholeCharacters(const char* data, int size) const;
    bool convertWhole(const char* data, int size, QByteArray* out);
    bool decode(const char* data, int size, QString* text) const;
    bool encode(const QString& text, QByteArray* out);
    void countLines(const QString& text);
    bool fail(FileText::Error error);

    QTextCodec* const m_from;
    QTextCodec* const m_to;
    const OutputEncoding::Target m_target;
    const QString m_targetShown;
    // Where the target is UTF-8 and the source a code page it knows: the way without Qt's converters.
    const CodePageUtf8* const m_toUtf8;
    // Lines and columns are counted only where the target may lack a character.
    const bool m_targetHoldsEverything;
    QByteArray m_pending; // the start of a character the last piece cut, or of a line not yet whole
    int m_linesBefore = 0;
    int m_columnsBefore = 0;
    FileText::Error m_error = FileText::Error::None;
    Unconvertible m_unconvertible;
};
