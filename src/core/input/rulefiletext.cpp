#include "rulefiletext.h"

#include "filekindtext.h"
#include "filesystemcalls.h"
#include "filetext.h"
#include "utf8bytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextCodec>

#include <cstring>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("RuleFile", source);
}

QString cannotBeRead(const QString& why)
{
    return text("cannot be read: ") + why;
}

QString tooLarge()
{
    return text("larger than %1 MB, the most a rule file may hold")
        .arg(RuleFileText::maxBytes / (1024 * 1024));
}

constexpr int blockSize = 64 * 1024;

// A line feed in the encoding: one byte in UTF-8 and GBK, where that byte is never part of another
// character; one code unit of two or four bytes in UTF-16 and UTF-32.
QByteArray lineFeedIn(QTextCodec* codec)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QChar lineFeed(QLatin1Char('\n'));
    return codec->fromUnicode(&lineFeed, 1, &state);
}

// The file's bytes in pieces of whole lines, read a block at a time: a piece holds every line the blocks
// read so far have completed, so that only a line longer than a block makes the buffer grow.
class LinePieces
{
public:
    LinePieces(QFile& file, const QByteArray& lineFeed) : m_file(file), m_lineFeed(lineFeed) {}

    // The next piece; empty at the end of the file.
    bool next(QByteArray* piece, QString* error)
    {
        while (!m_atEnd) {
            const int searched = m_buffer.size();
            m_buffer.resize(searched + blockSize);
            const qint64 read = m_file.read(m_buffer.data() + searched, blockSize);
            m_buffer.resize(searched + int(qMax<qint64>(read, 0)));
            if (read < 0) {
                *error = cannotBeRead(m_file.errorString());
                return false;
            }
            m_atEnd = read == 0;
            m_read += read;
            // Also for a file that states another size than it holds, or grows while it is read.
            if (m_read > RuleFileText::maxBytes) {
                *error = tooLarge();
                return false;
            }
            const int end = afterLastLineFeed(searched - searched % m_lineFeed.size());
            if (end > 0) {
                *piece = m_buffer.left(end);
                m_buffer.remove(0, end);
                return true;
            }
        }
        *piece = m_buffer;
        m_buffer.clear();
        return true;
    }

private:
    // Where the last line feed in the buffer ends, looking no further back than from (where the code units
    // counted from the buffer's start, the start of a line, begin); -1 where there is none.
    int afterLastLineFeed(int from) const
    {
        const int width = m_lineFeed.size();
        for (int at = (m_buffer.size() / width - 1) * width; at >= from; at -= width) {
            if (std::memcmp(m_buffer.constData() + at, m_lineFeed.constData(), size_t(width)) == 0)
                return at + width;
        }
        return -1;
    }

    QFile& m_file;
    const QByteArray m_lineFeed;
    QByteArray m_buffer;
    qint64 m_read = 0;
    bool m_atEnd = false;
};

// Strictly, as FileText::decode: a NUL byte is no text but in UTF-16 and UTF-32, and the bytes must
// convert to text and back exactly.
bool decode(QTextCodec* codec, const QByteArray& bytes, QString* piece)
{
    if (!FileText::isWide(codec) && bytes.contains('\0'))
        return false;
    if (!FileText::decodeExactly(codec, bytes.constData(), bytes.size(), piece))
        return false;
    piece->remove(QLatin1Char('\r'));
    return true;
}

bool open(const QString& path, QFile* file, QString* error)
{
    FileSystemCalls::FileKind kind = FileSystemCalls::FileKind::Regular;
    QString systemError;
    const int handle = FileSystemCalls::openForReading(path, &kind, &systemError);
    if (handle < 0) {
        *error = kind == FileSystemCalls::FileKind::Regular ? cannotBeRead(systemError)
                                                            : FileKindText::notRegular(kind);
        return false;
    }
    if (!file->open(handle, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        FileSystemCalls::closeHandle(handle);
        *error = cannotBeRead(file->errorString());
        return false;
    }
    FileSystemCalls::Identity identity;
    if (!FileSystemCalls::identityOf(*file, &identity, &systemError)) {
        *error = cannotBeRead(systemError);
        return false;
    }
    if (identity.size > RuleFileText::maxBytes) {
        *error = tooLarge();
        return false;
    }
    return true;
}

// A file without byte-order mark is UTF-8 where all of it is valid UTF-8, else GBK: looked at in blocks
// before it is read.
bool isUtf8(QFile& file, QTextCodec** codec, QString* error)
{
    if (!file.seek(0)) {
        *error = cannotBeRead(file.errorString());
        return false;
    }
    QByteArray block(blockSize, Qt::Uninitialized);
    quint64 state = 0;
    qint64 total = 0;
    bool valid = true;
    while (valid) {
        const qint64 read = file.read(block.data(), blockSize);
        if (read < 0) {
            *error = cannotBeRead(file.errorString());
            return false;
        }
        if (read == 0)
            break;
        total += read;
        if (total > RuleFileText::maxBytes) {
            *error = tooLarge();
            return false;
        }
        valid = Utf8Bytes::isValidPiece(block.constData(), int(read), &state);
    }
    *codec = valid && state == 0 ? QTextCodec::codecForMib(106) : QTextCodec::codecForName("GBK");
    return true;
}

bool readIn(QFile& file, QTextCodec* codec, const RuleFileText::Take& take, QString* error)
{
    LinePieces pieces(file, lineFeedIn(codec));
    QByteArray bytes;
    QString piece;
    for (;;) {
        if (!pieces.next(&bytes, error))
            return false;
        if (bytes.isEmpty())
            return true;
        if (!decode(codec, bytes, &piece)) {
            *error = text("cannot be decoded (neither UTF-8, UTF-16 nor GBK)");
            return false;
        }
        if (!take(piece)) {
            error->clear();
            return false;
        }
    }
}

} // namespace

bool RuleFileText::read(const QString& path, const Take& take, QString* error)
{
    QFile file;
    if (!open(path, &file, error))
        return false;
    const FileText::ByteOrderMark mark = FileText::byteOrderMark(file.read(4));
    QTextCodec* codec = mark.codec;
    if (!codec && !isUtf8(file, &codec, error))
        return false;
    if (!file.seek(mark.length)) {
        *error = cannotBeRead(file.errorString());
        return false;
    }
    return readIn(file, codec, take, error);
}
