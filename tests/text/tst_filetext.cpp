/*
 * Checks FileText's decode and encode in two ways: against tables of hand-written bytes and text,
 * and, for UTF-16, against Qt's own converters. Each table row carries its input, the codec and
 * the expected error, and the matching slot fetches one row, calls FileText once per direction and
 * compares. In the UTF-16 test nothing is listed as expected: decodedByCodec and encodedByCodec
 * work it out from the same input. The tests share no fields, so rows are independent; only the
 * check for the GBK codec has to come first, since the tables are built with it.
 */
#include "filetext.h"
#include "randombytes.h"

#include <QTest>
#include <QTextCodec>

// Lets the enum be stored in a QVariant, which addColumn and QFETCH need for the error columns.
Q_DECLARE_METATYPE(FileText::Error)

namespace {

// Encoded without byte-order mark, whatever the codec does by default.
QByteArray encoded(const char* codec, const char* utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(codec)->fromUnicode(text.constData(), text.size(), &state);
}

QByteArray gbk(const char* utf8)
{
    return encoded("GBK", utf8);
}

// The reference for UTF-16: Qt's converter, checked by converting back, carriage returns dropped after.
bool decodedByCodec(const QByteArray& bytes, QTextCodec* codec, QString* text)
{
    QTextCodec::ConverterState in(QTextCodec::IgnoreHeader);
    QString decoded = codec->toUnicode(bytes.constData(), bytes.size(), &in);
    // Three separate failures: bytes the converter rejects, a last unit with only one of its bytes
    // (counted in remainingChars), and surrogates without a partner, which isValidUtf16 finds.
    // This must look at the text before the carriage returns go, because removing one can join two
    // lone surrogates into a valid pair.
    if (in.invalidChars != 0 || in.remainingChars != 0 || !decoded.isValidUtf16())
        return false;
    QTextCodec::ConverterState back(QTextCodec::IgnoreHeader);
    // On failure *text is left as it was; the caller counts on that.
    if (codec->fromUnicode(decoded.constData(), decoded.size(), &back) != bytes || back.invalidChars != 0)
        return false;
    *text = decoded.remove(QLatin1Char('\r'));
    return true;
}

// The same for writing: a carriage return before every line feed, converted, checked by converting back.
bool encodedByCodec(const QString& text, QTextCodec* codec, QByteArray* bytes)
{
    QString lines = text;
    // Adds a carriage return even where one is already there: "a\r\nb" becomes "a\r\r\nb".
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QTextCodec::ConverterState out(QTextCodec::IgnoreHeader);
    const QByteArray encoded = codec->fromUnicode(lines.constData(), lines.size(), &out);
    QTextCodec::ConverterState back(QTextCodec::IgnoreHeader);
    // Unlike decodedByCodec, this does not ask whether the text is valid UTF-16. A lone surrogate
    // fails here only if the converter reports it or does not give it back unchanged.
    if (out.invalidChars != 0 || codec->toUnicode(encoded.constData(), encoded.size(), &back) != lines ||
        back.invalidChars != 0)
        return false;
    *bytes = encoded;
    return true;
}

// A code unit in the byte order of codec, ahead of random bytes so that they never open with a mark.
QByteArray unitIn(const char* codec, char letter)
{
    // 'a' gives the bytes 00 61 in UTF-16BE and 61 00 otherwise. The zero byte is made with the
    // count constructor, as a plain C string would end at it.
    return qstrcmp(codec, "UTF-16BE") == 0 ? QByteArray(1, '\0') + letter : QByteArray(1, letter) + '\0';
}

// Builds text from raw code units, so it can hold a leading U+FEFF, which QString::fromUtf8 would
// strip.
QString fromUnits(std::initializer_list<ushort> units)
{
    QString text;
    for (const ushort unit : units)
        text += QChar(unit);
    return text;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and "_data". The slots have
// to stay private slots, or they are not found as tests.
class TestFileText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void utf16MatchesQtConverters_data();
    void utf16MatchesQtConverters();
};

// Runs before the other slots, and a failure here skips them all. Without it, encoded() would call
// through a null codec while the tables are being built.
void TestFileText::initTestCase()
{
    QVERIFY2(QTextCodec::codecForName("GBK"), "this Qt has no GBK codec");
}

void TestFileText::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<FileText::Error>("error");
    QTest::addColumn<QString>("text");

    using E = FileText::Error;
    // Rows that expect an error pass an empty text, which decode() does not compare.
    auto row = [](const char* name, const QByteArray& bytes, const char* codec, E error, const char* text) {
        QTest::newRow(name) << bytes << QByteArray(codec) << error << QString::fromUtf8(text);
    };
    row("utf-8", QByteArray("a\xE4\xBD\xA0"), "UTF-8", E::None, "a你");
    row("empty", QByteArray(), "UTF-8", E::None, "");
    row("crlf to lf", QByteArray("a\r\nb\r\n"), "UTF-8", E::None, "a\nb\n");
    row("lone carriage return dropped", QByteArray("a\rb\r"), "UTF-8", E::None, "ab");
    row("gbk", gbk("你好\r\n世界"), "GBK", E::None, "你好\n世界");
    // A mark beats the codec passed in: these bytes are read as UTF-8 although GBK is named.
    row("utf-8 mark under gbk", QByteArray("\xEF\xBB\xBF") + QByteArray("\xE4\xBD\xA0"), "GBK", E::None,
        "你");
    row("utf-8 mark only", QByteArray("\xEF\xBB\xBF"), "GBK", E::None, "");
    // Only the first mark is taken off; the next is content. The literal is split before the "a"
    // because a is a hex digit and would be read as part of \xBF.
    QTest::newRow("second utf-8 mark stays")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                      "a")
        << QByteArray("UTF-8") << E::None << QString(QChar(0xFEFF)) + QLatin1Char('a');
    row("utf-16le mark", QByteArray("\xFF\xFE") + encoded("UTF-16LE", "你\r\nb"), "GBK", E::None, "你\nb");
    row("utf-16be mark", QByteArray("\xFE\xFF") + encoded("UTF-16BE", "你\r\nb"), "UTF-8", E::None, "你\nb");
    // Written out by hand: Qt 5's own UTF-32 encoder appends stray bytes after characters beyond U+FFFF.
    row("utf-32le mark",
        QByteArray("\xFF\xFE\0\0"
                   "\x00\xF6\x01\0"
                   "\r\0\0\0"
                   "\n\0\0\0",
                   16),
        "UTF-8", E::None, "😀\n");
    // Sizes are given wherever the bytes hold zeros, since QByteArray would otherwise stop at the
    // first one. Here 00 01 F6 00 is U+1F600.
    row("utf-32be mark",
        QByteArray("\0\0\xFE\xFF"
                   "\0\0\0x"
                   "\0\x01\xF6\x00",
                   12),
        "UTF-8", E::None, "x😀");
    // 00 00 11 00 is 0x110000, the first value past the Unicode range.
    row("utf-32 above U+10FFFF",
        QByteArray("\xFF\xFE\0\0"
                   "\0\0\x11\0",
                   8),
        "UTF-8", E::Undecodable, "");
    // 00 00 01 04 is 0x04010000. Split into surrogates unchecked, its high half is (0x04010000 >>
    // 10) + 0xD7C0 = 0x1D800, which cut to 16 bits is 0xD800, and the low half is 0xDC00: a valid
    // pair for U+10000. So the range has to be checked on the full 32 bits.
    row("utf-32 wrapping into U+10000",
        QByteArray("\xFF\xFE\0\0"
                   "\0\0\x01\x04",
                   8),
        "UTF-8", E::Undecodable, "");
    row("utf-32 cut in a unit",
        QByteArray("\xFF\xFE\0\0"
                   "a\0\0",
                   7),
        "UTF-8", E::Undecodable, "");
    row("utf-16 cut in half a unit",
        QByteArray("\xFF\xFE"
                   "a\x00"
                   "b",
                   5),
        "UTF-8", E::Undecodable, "");
    // 3D D8 is the high surrogate U+D83D, followed by a letter instead of a low one.
    row("utf-16 lone surrogate",
        QByteArray("\xFF\xFE"
                   "\x3D\xD8"
                   "a\0",
                   6),
        "UTF-8", E::Undecodable, "");
    row("gbk under utf-8", gbk("你好"), "UTF-8", E::Undecodable, "");
    row("utf-8 cut in a character", QByteArray("ab\xE4\xBD"), "UTF-8", E::Undecodable, "");
    // Under GBK the seven bytes pair up as E4 BD, A0 E5 and A5 BD, and the final E4 has no second
    // byte.
    row("utf-8 under gbk", QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD\xE4"), "GBK", E::Undecodable, "");
    row("gbk cut in a character", gbk("你好").left(3), "GBK", E::Undecodable, "");
    // Without the zero byte these bytes would be plain ASCII; the zero alone makes the answer
    // NotText rather than Undecodable.
    row("nul bytes", QByteArray("a\0b", 3), "UTF-8", E::NotText, "");
    row("nul bytes under gbk", QByteArray("\x01\x02\x00\x03", 4), "GBK", E::NotText, "");
    row("nul bytes after utf-8 mark",
        QByteArray("\xEF\xBB\xBF"
                   "a\0",
                   5),
        "UTF-8", E::NotText, "");
    // Named by the user rather than marked: zero bytes are text in these encodings, and only in these.
    row("utf-16le named, no mark", encoded("UTF-16LE", "a\r\n你"), "UTF-16LE", E::None, "a\n你");
    row("utf-16be named, no mark", encoded("UTF-16BE", "a\r\n你"), "UTF-16BE", E::None, "a\n你");
    row("utf-32le named, no mark",
        QByteArray("a\0\0\0"
                   "\n\0\0\0",
                   8),
        "UTF-32LE", E::None, "a\n");
    // The mark switches reading to UTF-8, so the zero byte in 61 00 no longer belongs to a UTF-16
    // unit and counts as a nul.
    row("utf-8 mark under a named utf-16", QByteArray("\xEF\xBB\xBF") + encoded("UTF-16LE", "a"), "UTF-16LE",
        E::NotText, "");
}

void TestFileText::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, codec);
    QFETCH(FileText::Error, error);
    QFETCH(QString, text);

    QString decoded;
    QCOMPARE(FileText::decode(bytes, QTextCodec::codecForName(codec), &decoded), error);
    // What decode leaves in its output after an error is not checked here;
    // utf16MatchesQtConverters does that for UTF-16.
    if (error == FileText::Error::None)
        QCOMPARE(decoded, text);
}

void TestFileText::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<FileText::Error>("error");
    QTest::addColumn<QByteArray>("bytes");

    using E = FileText::Error;
    auto row = [](const char* name, const char* text, const char* codec, E error, const QByteArray& bytes) {
        QTest::newRow(name) << QString::fromUtf8(text) << QByteArray(codec) << error << bytes;
    };
    row("utf-8, no mark, crlf", "a\n你\n", "UTF-8", E::None, QByteArray("a\r\n\xE4\xBD\xA0\r\n"));
    row("empty", "", "UTF-8", E::None, QByteArray());
    row("only line feeds", "\n\n", "GBK", E::None, QByteArray("\r\n\r\n"));
    row("gbk", "你好\n世界", "GBK", E::None, gbk("你好\r\n世界"));
    row("emoji in gbk", "你😀", "GBK", E::Unencodable, QByteArray());
    row("euro sign outside latin-1", "€", "ISO-8859-1", E::Unencodable, QByteArray());
    // Built from a QChar, as a lone surrogate cannot be written in valid UTF-8, which row() takes.
    QTest::newRow("lone surrogate in utf-8")
        << QString(QChar(0xD83D)) << QByteArray("UTF-8") << E::Unencodable << QByteArray();
    QTest::newRow("lone surrogate inside utf-8")
        << (QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b")) << QByteArray("UTF-8")
        << E::Unencodable << QByteArray();
}

void TestFileText::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codec);
    QFETCH(FileText::Error, error);
    QFETCH(QByteArray, bytes);

    QByteArray encoded;
    QCOMPARE(FileText::encode(text, QTextCodec::codecForName(codec), &encoded), error);
    if (error == FileText::Error::None)
        QCOMPARE(encoded, bytes);
}

void TestFileText::utf16MatchesQtConverters_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QByteArray>("bytes"); // UTF-16 of that byte order
    QTest::addColumn<QString>("text");     // to be written in it

    // Each repeat holds a CRLF, a bare line feed, a surrogate pair and a lone carriage return: 9
    // units, so 450 in all.
    const QString lines = QString::fromUtf8("a\r\nb\n你😀\r").repeated(50);
    const QString pair = QString::fromUtf8("😀");
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    // The fixed seed gives the same rows on every run, so a failing "random" row can be run again
    // by name.
    QRandomGenerator random(20250322);
    for (const char* codec : {"UTF-16LE", "UTF-16BE"}) {
        auto row = [codec](const char* name, const QByteArray& bytes, const QString& text) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(codec), QLatin1String(name))))
                << QByteArray(codec) << bytes << text;
        };
        // Goes by way of UTF-8, so it suits only well-formed text; broken surrogates need raw().
        auto units = [codec](const QString& text) { return encoded(codec, text.toUtf8().constData()); };
        // Writes each unit's two bytes by hand, row() being the high byte and cell() the low one,
        // so that lone surrogates reach the bytes unchanged.
        auto raw = [codec](const QString& text) {
            QByteArray bytes;
            for (const QChar c : text)
                bytes += qstrcmp(codec, "UTF-16BE") == 0 ? QByteArray(1, char(c.row())) + char(c.cell())
                                                         : QByteArray(1, char(c.cell())) + char(c.row());
            return bytes;
        };
        row("empty", QByteArray(), QString());
        row("lines", units(lines), lines);
        row("pair", units(pair), pair + pair);
        row("cut in half a unit", units(lines).chopped(1), lines);
        row("lone high surrogate at the end", raw(QStringLiteral("ab") + high), QString(high));
        row("lone low surrogate at the start", unitIn(codec, 'a') + raw(QString(low) + QStringLiteral("b")),
            QStringLiteral("a") + low + QStringLiteral("b"));
        row("pair the wrong way round", raw(QString(low) + high), QString(low) + high + QStringLiteral("\n"));
        // Dropping the carriage return first would leave D83D DE00, a valid pair. The reference
        // rejects these bytes, so decode must judge surrogates before it drops anything.
        row("carriage return inside a pair", raw(QString(high) + QLatin1Char('\r') + low),
            QString(high) + QLatin1Char('\n') + low);
        // The second high surrogate pairs with the low one, which leaves the first alone.
        row("two high surrogates", raw(QString(high) + high + low), QString(high) + high + low);
        row("marks and non-characters inside", unitIn(codec, 'a') + raw(fromUnits({0xFEFF, 0xFFFE, 0xFFFF})),
            fromUnits({0xFEFF, 0xFFFE, 0xFFFF, 0x0A}));
        // Text of line ends, zero units, marks, pairs and, in every other one, lone surrogates; now and then
        // cut in half a unit.
        auto randomText = [&](int length, bool lone) {
            QString text;
            // Nine letters allow lone surrogates, seven do not. An 'h' directly before an 'l'
            // still makes a valid pair, and each 'p' adds two units, so the text can be longer
            // than length.
            for (const char letter : randomBytes(random, lone ? "anrzmcphl" : "anrzmcp", length)) {
                switch (letter) {
                case 'n':
                    text += QLatin1Char('\n');
                    break;
                case 'r':
                    text += QLatin1Char('\r');
                    break;
                case 'z':
                    text += QChar(0);
                    break;
                case 'm':
                    text += QChar(0xFEFF);
                    break;
                case 'c':
                    text += QString::fromUtf8("你");
                    break;
                case 'p':
                    text += pair;
                    break;
                case 'h':
                    text += high;
                    break;
                case 'l':
                    text += low;
                    break;
                default:
                    text += QLatin1Char(letter);
                }
            }
            return text;
        };
        // Bytes and text follow different cycles (every second, every third), so either direction
        // can fail while the other succeeds. For i = 3 both may hold lone surrogates, for i = 1
        // only the bytes.
        for (int i = 0; i < 60; ++i) {
            // The leading unit also means there are at least two bytes, so chopping one always
            // leaves half a unit.
            QByteArray bytes = unitIn(codec, 'x') + raw(randomText(random.bounded(0, 300), i % 2 == 1));
            if (i % 5 == 0)
                bytes.chop(1);
            const QString text = randomText(random.bounded(0, 200), i % 3 == 0);
            row(qPrintable(QStringLiteral("random %1").arg(i)), bytes, text);
        }
    }
}

// Read and written without Qt's converters, to the same text, bytes and failures.
void TestFileText::utf16MatchesQtConverters()
{
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QTextCodec* const utf16 = QTextCodec::codecForName(codec);

    QString expectedText;
    const bool decodes = decodedByCodec(bytes, utf16, &expectedText);
    QString decoded;
    QCOMPARE(FileText::decode(bytes, utf16, &decoded),
             decodes ? FileText::Error::None : FileText::Error::Undecodable);
    // Compared after failures too: expectedText is then still empty, so decode must leave its
    // output empty when it reports an error.
    QCOMPARE(decoded, expectedText);

    QByteArray expectedBytes;
    const bool encodes = encodedByCodec(text, utf16, &expectedBytes);
    QByteArray written;
    QCOMPARE(FileText::encode(text, utf16, &written),
             encodes ? FileText::Error::None : FileText::Error::Unencodable);
    // As with decoding, a failed encode must leave no bytes behind.
    QCOMPARE(written, expectedBytes);
}

QTEST_GUILESS_MAIN(TestFileText)
#include "tst_filetext.moc"
