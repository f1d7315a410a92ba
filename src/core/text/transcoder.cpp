#include "transcoder.h"

#include "codepagetable.h"
#include "codepageutf8.h"
#include "utf8bytes.h"

#include <QTextCodec>
#include <QtEndian>

#include <cstring>

namespace {

const int utf8Mib = 106;
const int utf16LittleEndianMib = 1014;

// A line longer than this, in an encoding whose characters the content cannot be cut between by their
// bytes alone, is cut where a decoding ends exactly instead of waiting for its end.
const int longestHeldLine = 4 * 1024 * 1024;

bool isUtf32(int mib)
{
    return mib >= 1017 && mib <= 1019;
}

// Some codecs (those Qt takes from ICU among them) put a substitute in for a character they lack without
// counting it: only converting back tells.
bool encodesExactly(QTextCodec* codec, const QString& text, QByteArray* bytes)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    *bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars != 0 || FileText::heldBackAtEnd(state.remainingChars, text))
        return false;
    QTextCodec::ConverterState back(QTextCodec::IgnoreHeader);
    return codec->toUnicode(bytes->constData(), bytes->size(), &back) == text && back.invalidChars == 0;
}

// Characters, as the user counts them: a surrogate pair is one, a carriage return none.
int charactersIn(const QChar* begin, const QChar* end)
{
    int count = 0;
    for (const QChar* c = begin; c < end; ++c) {
        if (!c->isLowSurrogate() && *c != QLatin1Char('\r'))
            ++count;
    }
    return count;
}

} // namespace

namespace {

bool isUtf8(OutputEncoding::Target target)
{
    return target == OutputEncoding::Target::Utf8 || target == OutputEncoding::Target::Utf8WithMark;
}

} // namespace

Transcoder::Transcoder(QTextCodec* from, OutputEncoding::Target to)
    : m_from(from), m_to(OutputEncoding::codec(to)), m_target(to),
      m_targetShown(OutputEncoding::shownName(to)), m_toUtf8(isUtf8(to) ? CodePageUtf8::of(from) : nullptr),
      m_targetHoldsEverything(isUtf8(to) || to == OutputEncoding::Target::Utf16LittleEndianWithMark)
{
}

bool Transcoder::convert(const char* data, int size, QByteArray* out)
{
    if (m_error != FileText::Error::None)
        return false;
    QByteArray joined; // where a character or line of the last piece waits for the rest
    if (!m_pending.isEmpty()) {
        joined = m_pending + QByteArray::fromRawData(data, size);
        data = joined.constData();
        size = joined.size();
    }
    int whole = wholeCharacters(data, size);
    if (whole == 0 && size >= longestHeldLine) {
        for (int cut = size; cut > 0 && cut > size - 4 && whole == 0; --cut) {
            QString text;
            if (decode(data, cut, &text))
                whole = cut;
        }
        if (whole == 0)
            return fail(FileText::Error::Undecodable);
    }
    if (whole > 0 && !convertWhole(data, whole, out))
        return false;
    m_pending = QByteArray(data + whole, size - whole);
    return true;
}

bool Transcoder::finish(QByteArray* out)
{
    if (m_error != FileText::Error::None)
        return false;
    const QByteArray rest = m_pending;
    m_pending.clear();
    return rest.isEmpty() || convertWhole(rest.constData(), rest.size(), out);
}

// How much of data ends with a whole character, so that it can be decoded on its own. In the encodings of
// one and two bytes a line feed byte is never part of another character, so lines are whole characters.
int Transcoder::wholeCharacters(const char* data, int size) const
{
    const int mib = m_from->mibEnum();
    if (mib == utf8Mib) {
        int lead = size;
        while (lead > 0 && lead > size - 4 && (uchar(data[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead == 0)
            return size; // no lead byte: invalid, which the decoding tells
        const uchar first = uchar(data[lead - 1]);
        const int length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        return size - (lead - 1) >= length ? size : lead - 1;
    }
    if (isUtf32(mib))
        return size & ~3;
    if (FileText::isWide(m_from)) {
        int whole = size & ~1;
        if (whole >= 2) {
            const ushort last = mib == utf16LittleEndianMib ? qFromLittleEndian<ushort>(data + whole - 2)
                                                            : qFromBigEndian<ushort>(data + whole - 2);
            if (QChar::isHighSurrogate(last))
                whole -= 2;
        }
        return whole;
    }
    for (int at = size; at > 0; --at) {
        if (data[at - 1] == '\n')
            return at;
    }
    return 0;
}

bool Transcoder::convertWhole(const char* data, int size, QByteArray* out)
{
    if (!FileText::isWide(m_from) && std::memchr(data, '\0', size_t(size)))
        return fail(FileText::Error::NotText);
    // Bytes the table does not know go the way through the string, which tells what they are.
    if (m_toUtf8 && m_toUtf8->toUtf8(data, size, out))
        return true;
    QString text;
    if (!decode(data, size, &text))
        return fail(FileText::Error::Undecodable);
    if (!encode(text, out))
        return false;
    if (!m_targetHoldsEverything)
        countLines(text);
    return true;
}

bool Transcoder::decode(const char* data, int size, QString* text) const
{
    if (m_from->mibEnum() == utf8Mib) {
        if (!Utf8Bytes::isValid(data, size))
            return false;
        // Unlike QString::fromUtf8, keeps a U+FEFF at the start: it is text here.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        *text = m_from->toUnicode(data, size, &state);
        return true;
    }
    // Bytes of the table's characters decode to exactly themselves: no check on the way back is needed.
    const CodePageTable* table = CodePageTable::of(m_from);
    if (table && table->isValid(data, size)) {
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        *text = m_from->toUnicode(data, size, &state);
        return true;
    }
    return FileText::decodeExactly(m_from, data, size, text);
}

bool Transcoder::encode(const QString& text, QByteArray* out)
{
    switch (m_target) {
    case OutputEncoding::Target::Utf8:
    case OutputEncoding::Target::Utf8WithMark:
        out->append(text.toUtf8());
        return true;
    case OutputEncoding::Target::Utf16LittleEndianWithMark: {
        const int start = out->size();
        out->resize(start + 2 * text.size());
        qToLittleEndian<ushort>(text.utf16(), text.size(), out->data() + start);
        return true;
    }
    case OutputEncoding::Target::Keep:
    case OutputEncoding::Target::Gbk:
    case OutputEncoding::Target::Gb18030:
    case OutputEncoding::Target::Big5:
        break;
    }
    QByteArray bytes;
    if (m_to && encodesExactly(m_to, text, &bytes)) {
        out->append(bytes);
        return true;
    }
    m_unconvertible = locate(text, m_to, m_targetShown);
    if (m_unconvertible.line == 1)
        m_unconvertible.column += m_columnsBefore;
    m_unconvertible.line += m_linesBefore;
    return fail(FileText::Error::Unencodable);
}

void Transcoder::countLines(const QString& text)
{
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    const QChar* lineStart = begin;
    for (const QChar* c = begin; c < end; ++c) {
        if (*c == QLatin1Char('\n')) {
            ++m_linesBefore;
            lineStart = c + 1;
        }
    }
    m_columnsBefore = (lineStart == begin ? m_columnsBefore : 0) + charactersIn(lineStart, end);
}

bool Transcoder::fail(FileText::Error error)
{
    m_error = error;
    return false;
}

Unconvertible Transcoder::locate(const QString& text, QTextCodec* codec, const QString& encodingShown)
{
    Unconvertible found;
    if (!codec)
        return found;
    QByteArray bytes;
    int lineStart = 0;
    for (int line = 1; lineStart <= text.size(); ++line) {
        int lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QString lineText = text.mid(lineStart, lineEnd - lineStart);
        if (!encodesExactly(codec, lineText, &bytes)) {
            for (int at = 0; at < lineText.size(); ++at) {
                const int length = lineText.at(at).isHighSurrogate() && at + 1 < lineText.size() ? 2 : 1;
                const QString character = lineText.mid(at, length);
                if (!encodesExactly(codec, character, &bytes)) {
                    found.line = line;
                    found.column = charactersIn(lineText.constData(), lineText.constData() + at) + 1;
                    found.codePoint = character.toUcs4().value(0);
                    found.encoding = encodingShown;
                    return found;
                }
                at += length - 1;
            }
        }
        lineStart = lineEnd + 1;
    }
    return found;
}
