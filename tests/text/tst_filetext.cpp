#include "filetext.h"

#include <QTest>
#include <QTextCodec>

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

} // namespace

class TestFileText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decode_data();
    void decode();
    void encode_data();
    void encode();
};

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
    auto row = [](const char* name, const QByteArray& bytes, const char* codec, E error, const char* text) {
        QTest::newRow(name) << bytes << QByteArray(codec) << error << QString::fromUtf8(text);
    };
    row("utf-8", QByteArray("a\xE4\xBD\xA0"), "UTF-8", E::None, "a你");
    row("empty", QByteArray(), "UTF-8", E::None, "");
    row("crlf to lf", QByteArray("a\r\nb\r\n"), "UTF-8", E::None, "a\nb\n");
    row("lone carriage return dropped", QByteArray("a\rb\r"), "UTF-8", E::None, "ab");
    row("gbk", gbk("你好\r\n世界"), "GBK", E::None, "你好\n世界");
    row("utf-8 mark under gbk", QByteArray("\xEF\xBB\xBF") + QByteArray("\xE4\xBD\xA0"), "GBK", E::None,
        "你");
    row("utf-8 mark only", QByteArray("\xEF\xBB\xBF"), "GBK", E::None, "");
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
    row("utf-32be mark",
        QByteArray("\0\0\xFE\xFF"
                   "\0\0\0x"
                   "\0\x01\xF6\x00",
                   12),
        "UTF-8", E::None, "x😀");
    row("utf-32 above U+10FFFF",
        QByteArray("\xFF\xFE\0\0"
                   "\0\0\x11\0",
                   8),
        "UTF-8", E::Undecodable, "");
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
    row("utf-16 lone surrogate",
        QByteArray("\xFF\xFE"
                   "\x3D\xD8"
                   "a\0",
                   6),
        "UTF-8", E::Undecodable, "");
    row("gbk under utf-8", gbk("你好"), "UTF-8", E::Undecodable, "");
    row("utf-8 cut in a character", QByteArray("ab\xE4\xBD"), "UTF-8", E::Undecodable, "");
    row("utf-8 under gbk", QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD\xE4"), "GBK", E::Undecodable, "");
    row("gbk cut in a character", gbk("你好").left(3), "GBK", E::Undecodable, "");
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

QTEST_GUILESS_MAIN(TestFileText)
#include "tst_filetext.moc"
