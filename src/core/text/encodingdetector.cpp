#include "encodingdetector.h"

#include "codepagetable.h"
#include "filetext.h"
#include "utf8bytes.h"

#include <QMutex>
#include <QTextCodec>

#include <uchardet/uchardet.h>

#include <algorithm>
#include <memory>

namespace {

const int utf8Mib = 106;

// Whether codec writes text as reference does: Windows' own code page codec ("System") carries no MIB
// number, so what it is shows only in what it does.
bool encodesAs(QTextCodec* codec, const QString& text, const QByteArray& reference)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->fromUnicode(text.constData(), text.size(), &state) == reference;
}

bool isUtf8(QTextCodec* codec)
{
    return codec->mibEnum() == utf8Mib ||
           encodesAs(codec, QStringLiteral("\u00E9\u4E2D"), "\xC3\xA9\xE4\xB8\xAD");
}

bool isGbk(QTextCodec* codec)
{
    return encodesAs(codec, QStringLiteral("\u4E2D\u6587"), "\xD6\xD0\xCE\xC4");
}

// The encodings the detector's answer may name, and the codecs to try for each in turn: bytes it calls
// GB18030 that GBK holds are GBK (the code page every Chinese Windows writes), and EUC-KR is UHC's subset.
QVector<QTextCodec*> codecsForAnswer(const QByteArray& answer)
{
    static const struct
    {
        const char* answer;
        const char* codecs[2];
    } known[] = {
        {"GB18030", {"GBK", "GB18030"}},       {"BIG5", {"Big5", nullptr}},
        {"SHIFT_JIS", {"Shift_JIS", nullptr}}, {"EUC-JP", {"EUC-JP", nullptr}},
        {"EUC-KR", {"EUC-KR", "CP949"}},       {"UHC", {"EUC-KR", "CP949"}},
    };
    QVector<QTextCodec*> codecs;
    for (const auto& entry : known) {
        if (answer != entry.answer)
            continue;
        for (const char* name : entry.codecs) {
            QTextCodec* codec = name ? QTextCodec::codecForName(name) : nullptr;
            if (codec && !codecs.contains(codec))
                codecs.append(codec);
        }
    }
    return codecs;
}

// Detectors kept for the next file, whichever thread reads it. Not one per thread: the destructors of
// thread_local objects made the program hang at its end on Windows (MinGW's threads).
class DetectorPool
{
public:
    ~DetectorPool()
    {
        for (uchardet_t detector : m_free)
            uchardet_delete(detector);
    }
    uchardet_t take()
    {
        const QMutexLocker locker(&m_mutex);
        if (m_free.isEmpty())
            return uchardet_new();
        return m_free.takeLast();
    }
    void giveBack(uchardet_t detector)
    {
        const QMutexLocker locker(&m_mutex);
        m_free.append(detector);
    }

private:
    QMutex m_mutex;
    QVector<uchardet_t> m_free;
};

DetectorPool& detectorPool()
{
    static DetectorPool pool;
    return pool;
}

// One of the pool's detectors, reset for the file, given back afterwards.
class PooledDetector
{
public:
    PooledDetector() : m_detector(detectorPool().take())
    {
        if (m_detector)
            uchardet_reset(m_detector);
    }
    ~PooledDetector()
    {
        if (m_detector)
            detectorPool().giveBack(m_detector);
    }
    PooledDetector(const PooledDetector&) = delete;
    PooledDetector& operator=(const PooledDetector&) = delete;
    uchardet_t get() const { return m_detector; }

private:
    uchardet_t m_detector;
};

} // namespace

EncodingDetector::EncodingDetector(QTextCodec* fallback)
    : m_fallback(fallback && !isUtf8(fallback) ? fallback : defaultFallback()),
      m_gb18030AfterFallback(isGbk(m_fallback) ? QTextCodec::codecForName("GB18030") : nullptr)
{
}

QTextCodec* EncodingDetector::codecFor(const QByteArray& content) const
{
    const QVector<QTextCodec*> candidates = codecsToTry(content);
    for (QTextCodec* candidate : candidates.mid(0, candidates.size() - 1)) {
        if (decodesStrictly(candidate, content.constData(), content.size()))
            return candidate;
    }
    return candidates.last();
}

QVector<QTextCodec*> EncodingDetector::codecsToTry(const QByteArray& content) const
{
    const FileText::ByteOrderMark mark = FileText::byteOrderMark(content);
    if (mark.codec)
        return {mark.codec};
    const bool zero = content.contains('\0');
    // Zero bytes are no UTF-8 text, but they are UTF-16 or UTF-32 text, which a fallback may name.
    if (zero && FileText::isWide(m_fallback))
        return {m_fallback};
    if (Utf8Bytes::isValid(content))
        return {QTextCodec::codecForMib(utf8Mib)};
    if (zero)
        return {m_fallback};
    return candidatesFor(content.constData(), std::min(content.size(), guessBytes));
}

QVector<QTextCodec*> EncodingDetector::candidatesFor(const char* head, int size) const
{
    QVector<QTextCodec*> candidates = codecsForAnswer(guess(head, size));
    if (!candidates.contains(m_fallback))
        candidates.append(m_fallback);
    if (m_gb18030AfterFallback && !candidates.contains(m_gb18030AfterFallback))
        candidates.append(m_gb18030AfterFallback);
    return candidates;
}

QByteArray EncodingDetector::guess(const char* data, int size)
{
    const PooledDetector detector;
    if (!detector.get())
        return QByteArray();
    // In one piece: fed less at a time, the detector checks after each piece whether it is sure, which on
    // mixed Chinese and English costs many times what it saves.
    if (uchardet_handle_data(detector.get(), data, size_t(std::min(size, guessBytes))) != 0)
        return QByteArray();
    uchardet_data_end(detector.get());
    return QByteArray(uchardet_get_charset(detector.get())).toUpper();
}

bool EncodingDetector::decodesStrictly(QTextCodec* codec, const char* data, int size)
{
    // The table knows the code page's characters of one and two bytes, checked far faster than decoding;
    // what it does not know (GB18030's four-byte characters, EUC-JP's three-byte ones) the codec decides.
    const CodePageTable* const table = CodePageTable::of(codec);
    if (table && table->isValid(data, size))
        return true;
    QString text;
    return FileText::decodeExactly(codec, data, size, &text);
}

QTextCodec* EncodingDetector::defaultFallback()
{
    // The window sets the locale codec to the encoding chosen: Windows' own code page goes by its name.
    QTextCodec* system = QTextCodec::codecForName("System");
    if (!system)
        system = QTextCodec::codecForLocale();
    return isUtf8(system) ? QTextCodec::codecForName("GBK") : system;
}
