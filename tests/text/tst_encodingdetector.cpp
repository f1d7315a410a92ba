#include "contentrewrite.h"
#include "encodingdetector.h"
#include "memorybytes.h"
#include "streamrewrite.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextCodec>

namespace {

// The labelled fixtures (text/encodings, made by make-fixtures.py from packaged text): ENCODING-KIND-NN.txt.
const QString fixtureFolder = QStringLiteral(":/encodings/");

QByteArray fixture(const QString& name)
{
    QFile file(fixtureFolder + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QTextCodec* codec(const char* name)
{
    return QTextCodec::codecForName(name);
}

QByteArray encoded(const char* codecName, const QString& text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec(codecName)->fromUnicode(text.constData(), text.size(), &state);
}

// The encoding a fixture is in, by its name.
QByteArray labelOf(const QString& name)
{
    return name.section(QLatin1Char('-'), 0, -3).toLatin1();
}

bool isShort(const QString& name)
{
    return name.contains(QLatin1String("-short-"));
}

RewriteOptions autoOptions()
{
    RewriteOptions options;
    options.codec = nullptr;
    options.fallback = codec("GBK");
    return options;
}

// A rule whose keyword no fixture holds.
const RuleList noMatch{{QStringLiteral("#%#%#"), QStringLiteral("x")}};

// What a fixture's file must be read as: its own encoding, where the detector knows it from the bytes. Files
// of one or two lines in another language than Chinese may be too short to tell; they may also be read in
// the fallback, unchanged.
bool mustBeRecognised(const QString& name)
{
    return !isShort(name) || name.startsWith(QLatin1String("GB"));
}

} // namespace

// Which encoding a file that names none is read in, on real text in every encoding the detector knows.
class TestEncodingDetector : public QObject
{
    Q_OBJECT
private slots:
    void fixtures_data();
    void fixtures();
    void streamedAsWhole_data();
    void streamedAsWhole();
    void recognisedShortFiles();
    void rules_data();
    void rules();
    void fallbackRules_data();
    void fallbackRules();
    void laterInvalidByteFailsTheGuess_data();
    void laterInvalidByteFailsTheGuess();
    void guessLooksAtTheFirstBytesOnly();
};

void TestEncodingDetector::fixtures_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names =
        QDir(fixtureFolder).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    QVERIFY(names.size() > 100);
    for (const QString& name : names)
        QTest::newRow(name.toLatin1().constData()) << name;
}

// No GBK file is ever taken for another encoding; a file in another encoding is read in it, or (too short to
// tell) in the fallback; either way a rewrite where no rule matches gives back exactly its bytes.
void TestEncodingDetector::fixtures()
{
    QFETCH(QString, name);
    const QByteArray content = fixture(name);
    QVERIFY(!content.isEmpty());
    QTextCodec* const own = codec(labelOf(name).constData());
    QVERIFY(own);

    QTextCodec* const found = EncodingDetector(codec("GBK")).codecFor(content);
    if (mustBeRecognised(name))
        QCOMPARE(found->name(), own->name());
    else
        QVERIFY2(found == own || found == codec("GBK"), found->name().constData());

    const ContentRewrite::Result result = ContentRewrite::rewrite(content, noMatch, autoOptions(), false);
    QCOMPARE(result.error, FileText::Error::None);
    QCOMPARE(result.read, found);
    QCOMPARE(result.written, found);
    QCOMPARE(result.bytes, content);
}

void TestEncodingDetector::streamedAsWhole_data()
{
    fixtures_data();
}

// Read piece by piece, a file is read in the encoding it is read in whole, and comes out the same.
void TestEncodingDetector::streamedAsWhole()
{
    QFETCH(QString, name);
    const QByteArray content = fixture(name);
    const ContentRewrite::Result whole = ContentRewrite::rewrite(content, noMatch, autoOptions(), false);
    MemorySource source(content, 7);
    MemorySink sink;
    const StreamRewrite::Result streamed = StreamRewrite(noMatch, autoOptions(), 64).rewrite(source, sink);
    if (streamed.needsWholeContent)
        return; // the way through the text: ContentRewrite's own
    QVERIFY(streamed.isDone());
    QCOMPARE(streamed.read, whole.read);
    QCOMPARE(sink.bytes, content);
}

// How many of the short files in other languages than Chinese are told (the detector's weak spot): at least
// half, and the figure is shown.
void TestEncodingDetector::recognisedShortFiles()
{
    int shortFiles = 0;
    int recognised = 0;
    for (const QString& name :
         QDir(fixtureFolder).entryList({QStringLiteral("*-short-*.txt")}, QDir::Files)) {
        if (name.startsWith(QLatin1String("GB")))
            continue;
        ++shortFiles;
        if (EncodingDetector(codec("GBK")).codecFor(fixture(name)) == codec(labelOf(name).constData()))
            ++recognised;
    }
    qInfo("short files in Big5, Shift_JIS, EUC-JP and EUC-KR read in their own encoding: %d of %d",
          recognised, shortFiles);
    QVERIFY(shortFiles > 0);
    QVERIFY(recognised * 2 >= shortFiles);
}

void TestEncodingDetector::rules_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"Big5-long-00.txt", "Shift_JIS-long-01.txt", "EUC-JP-long-00.txt", "EUC-KR-long-00.txt",
          "GBK-long-00.txt", "GBK-short-01.txt", "GB18030-short-00.txt"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A rule with a character of the file's own language replaces it in that encoding: in Big5 the bytes of
// one Chinese character are not GBK's.
void TestEncodingDetector::rules()
{
    QFETCH(QString, name);
    const QByteArray content = fixture(name);
    const QByteArray label = labelOf(name);
    const QString text = codec(label.constData())->toUnicode(content);
    QChar keyword;
    for (const QChar c : text) {
        if (c.unicode() >= 0x3000) {
            keyword = c;
            break;
        }
    }
    QVERIFY(!keyword.isNull());
    const RuleList rules{{QString(keyword), QStringLiteral("\u2605")}};

    const ContentRewrite::Result result = ContentRewrite::rewrite(content, rules, autoOptions(), false);
    QCOMPARE(result.error, FileText::Error::None);
    QCOMPARE(result.read->name(), codec(label.constData())->name());
    QCOMPARE(result.bytes, encoded(label.constData(), QString(text).replace(keyword, QChar(0x2605))));
}

void TestEncodingDetector::fallbackRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("fallback");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray gbk = fixture(QStringLiteral("GBK-long-01.txt"));
    const QByteArray gb18030 = fixture(QStringLiteral("GB18030-long-00.txt"));
    QTest::newRow("GB18030 text, GBK fallback") << gb18030 << QByteArray("GBK") << QByteArray("GB18030");
    QTest::newRow("GBK text, detector's GB18030 read as GBK")
        << gbk << QByteArray("GBK") << QByteArray("GBK");
    QTest::newRow("GBK text, Big5 fallback") << gbk << QByteArray("Big5") << QByteArray("GBK");
    // Another fallback than GBK gets no GB18030 after it, but the detector's own answer holds.
    QTest::newRow("GB18030 text, Big5 fallback") << gb18030 << QByteArray("Big5") << QByteArray("GB18030");
    // A UTF-8 fallback could read nothing that reaches it: the system's code page (GBK here) stands in.
    QTest::newRow("GBK text, UTF-8 fallback") << gbk << QByteArray("UTF-8") << QByteArray("GBK");
    QTest::newRow("UTF-8 text") << codec("GBK")->toUnicode(gbk).toUtf8() << QByteArray("GBK")
                                << QByteArray("UTF-8");
    QTest::newRow("marked UTF-8 text")
        << QByteArray("\xEF\xBB\xBF") + gbk << QByteArray("GBK") << QByteArray("UTF-8");
    // Valid in no encoding: the fallback, which then refuses it.
    QTest::newRow("invalid everywhere") << QByteArray(gbk + "\xFF") << QByteArray("GBK") << QByteArray("GBK");
}

void TestEncodingDetector::fallbackRules()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, fallback);
    QFETCH(QByteArray, expected);
    QCOMPARE(EncodingDetector(codec(fallback.constData())).codecFor(content)->name(),
             codec(expected.constData())->name());
}

void TestEncodingDetector::laterInvalidByteFailsTheGuess_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("expected"); // empty: refused
    // 0x81 0x80 is a GBK character and no Big5 one (a Big5 decoder takes the 0x81 and drops the 0x80).
    QTest::newRow("valid GBK") << QByteArray("\x81\x80") << QByteArray("GBK");
    QTest::newRow("a character cut off") << QByteArray("\xB0") << QByteArray();
}

// The detector's guess is made from the first bytes; a byte far beyond them that the guessed encoding does
// not hold fails the guess, whole or piece by piece, and nothing is written in it.
void TestEncodingDetector::laterInvalidByteFailsTheGuess()
{
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, expected);
    const QByteArray big5 = fixture(QStringLiteral("Big5-long-04.txt"));
    QByteArray content;
    while (content.size() < EncodingDetector::guessBytes + 1000)
        content += big5;
    content += tail;
    QCOMPARE(EncodingDetector::guess(content.constData(), content.size()), QByteArray("BIG5"));

    const ContentRewrite::Result whole = ContentRewrite::rewrite(content, noMatch, autoOptions(), false);
    MemorySource source(content, 4096);
    MemorySink sink;
    const StreamRewrite::Result streamed = StreamRewrite(noMatch, autoOptions(), 4096).rewrite(source, sink);
    if (expected.isEmpty()) {
        // Refused in the fallback; GB18030's four-byte characters, which GBK's table lacks, are the whole
        // content's way to tell.
        QCOMPARE(whole.error, FileText::Error::Undecodable);
        QCOMPARE(whole.read->name(), QByteArray("GBK"));
        QVERIFY(!streamed.isDone());
        return;
    }
    QCOMPARE(whole.error, FileText::Error::None);
    QCOMPARE(whole.read->name(), expected);
    QCOMPARE(whole.bytes, content);
    QVERIFY(streamed.isDone());
    QCOMPARE(streamed.read->name(), expected);
    QCOMPARE(sink.bytes, content);
}

// Only the first guessBytes are guessed from: Korean beyond them does not make Chinese text Korean.
void TestEncodingDetector::guessLooksAtTheFirstBytesOnly()
{
    QByteArray chinese;
    while (chinese.size() < EncodingDetector::guessBytes)
        chinese += fixture(QStringLiteral("GBK-long-05.txt"));
    chinese.truncate(chinese.lastIndexOf("\r\n") + 2);
    QByteArray korean;
    for (int i = 0; i < 200; ++i)
        korean += fixture(QStringLiteral("EUC-KR-long-04.txt"));
    QVERIFY(EncodingDetector::guess(korean.constData(), korean.size()) != "GB18030");
    const QByteArray content = chinese + korean;
    QCOMPARE(EncodingDetector::guess(content.constData(), content.size()), QByteArray("GB18030"));
}

QTEST_GUILESS_MAIN(TestEncodingDetector)
#include "tst_encodingdetector.moc"
