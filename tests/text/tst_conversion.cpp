/*
 * Checks rewriting with options.convertTo set, which writes content in another encoding than it
 * was read in. Most tests put the same content through ContentRewrite, which has it whole, and
 * through StreamRewrite, which gets it in small pieces, and hold both to the same bytes or the
 * same error. Content that cannot be converted must fail with the line, column and code point of
 * the character at fault. The last test drives Transcoder directly, without rules or line ends, to
 * compare it with Qt's codec over a whole code page.
 */
#include "contentrewrite.h"
#include "memorybytes.h"
#include "streamrewrite.h"
#include "transcoder.h"

#include <QTest>
#include <QTextCodec>

Q_DECLARE_METATYPE(OutputEncoding::Target)

namespace {

using Target = OutputEncoding::Target;

QTextCodec* codec(const char* name)
{
    return QTextCodec::codecForName(name);
}

// The header is ignored so that no byte-order mark gets into the bytes; tests that expect a mark
// put it in front by hand.
QByteArray encoded(const char* codecName, const QString& text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec(codecName)->fromUnicode(text.constData(), text.size(), &state);
}

QByteArray encoded(const char* codecName, const char* utf8)
{
    return encoded(codecName, QString::fromUtf8(utf8));
}

// A null readIn leaves the encoding to be found. No fallback is set here, so a test whose content
// shows neither a mark nor UTF-8 has to add one, as foundEncodingIsConverted does.
RewriteOptions converting(QTextCodec* readIn, Target target)
{
    RewriteOptions options;
    options.codec = readIn;
    options.convertTo = target;
    return options;
}

// Pieces of a few bytes, so that characters and lines are cut between them.
StreamRewrite::Result streamed(const QByteArray& content, const RuleList& rules,
                               const RewriteOptions& options, QByteArray* bytes, int piece = 7)
{
    MemorySource source(content, 5);
    MemorySink sink;
    // The sink's bytes are handed out after a failure too, so a test can look at what was written
    // before it.
    const StreamRewrite::Result result = StreamRewrite(rules, options, piece, 16).rewrite(source, sink);
    *bytes = sink.bytes;
    return result;
}

// Text that GBK and Big5 can both hold, or the way there and back would fail. Its lines end in CR
// LF already, so the default line ends leave it as it is.
const char mixedText[] = "中文 測試 abc\r\n第二行，“引號”\r\n";

} // namespace

// Files written in another encoding than they were read in: the bytes, the rules on the converted text,
// characters the target lacks, the same on the whole content and streamed.
class TestConversion : public QObject
{
    Q_OBJECT
private slots:
    void targets_data();
    void targets();
    void rulesRunOnTheConvertedText();
    void sameEncodingIsNoConversion();
    void unconvertibleCharacterIsNamed_data();
    void unconvertibleCharacterIsNamed();
    void unconvertibleFromARuleIsNamed();
    void undecodableContentIsRefused();
    void foundEncodingIsConverted();
    void everyCharacterOfACodePage_data();
    void everyCharacterOfACodePage();
};

void TestConversion::targets_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QByteArray>("expected");

    const QString text = QString::fromUtf8(mixedText);
    QTest::newRow("UTF-8") << Target::Utf8 << encoded("UTF-8", text);
    QTest::newRow("UTF-8 BOM") << Target::Utf8WithMark << QByteArray("\xEF\xBB\xBF") + encoded("UTF-8", text);
    QTest::newRow("GBK") << Target::Gbk << encoded("GBK", text);
    QTest::newRow("GB18030") << Target::Gb18030 << encoded("GB18030", text);
    QTest::newRow("Big5") << Target::Big5 << encoded("Big5", text);
    QTest::newRow("UTF-16LE BOM") << Target::Utf16LittleEndianWithMark
                                  << QByteArray("\xFF\xFE") + encoded("UTF-16LE", text);
}

// GBK text into the target and back again gives the bytes it started as, on both ways alike.
void TestConversion::targets()
{
    QFETCH(Target, target);
    QFETCH(QByteArray, expected);
    const QByteArray gbk = encoded("GBK", mixedText);

    const ContentRewrite::Result there =
        ContentRewrite::rewrite(gbk, RuleList(), converting(codec("GBK"), target), false);
    QCOMPARE(there.error, FileText::Error::None);
    QCOMPARE(there.bytes, expected);
    // GBK into GBK is the one row that is no conversion, though it passes through the same call.
    QCOMPARE(there.converted, target != Target::Gbk);
    QCOMPARE(there.read->mibEnum(), codec("GBK")->mibEnum());

    QByteArray streamedBytes;
    const StreamRewrite::Result streamedThere =
        streamed(gbk, RuleList(), converting(codec("GBK"), target), &streamedBytes);
    QVERIFY(streamedThere.isDone());
    QCOMPARE(streamedBytes, expected);
    QCOMPARE(streamedThere.converted, target != Target::Gbk);

    // Back, with the encoding found from the mark or named.
    QTextCodec* const readBack =
        OutputEncoding::byteOrderMark(target).isEmpty() ? OutputEncoding::codec(target) : nullptr;
    // A target with a mark is read back with a null codec, so the mark alone must tell the
    // encoding. The others have no mark and must be named.
    const ContentRewrite::Result back =
        ContentRewrite::rewrite(there.bytes, RuleList(), converting(readBack, Target::Gbk), false);
    QCOMPARE(back.error, FileText::Error::None);
    QCOMPARE(back.bytes, gbk);
    QByteArray streamedBack;
    QVERIFY(streamed(there.bytes, RuleList(), converting(readBack, Target::Gbk), &streamedBack).isDone());
    QCOMPARE(streamedBack, gbk);
}

void TestConversion::rulesRunOnTheConvertedText()
{
    // 😀 is no GBK character: the rule works on the text in UTF-8.
    const RuleList rules{{QStringLiteral("甲"), QString::fromUtf8("乙😀")}};
    // The replacement holds a character GBK lacks, so the result can be right only if it is never
    // forced back into GBK. The lines end in LF here and come out in CR LF, the default.
    const ContentRewrite::Result whole = ContentRewrite::rewrite(
        encoded("GBK", "甲\n甲\n"), rules, converting(codec("GBK"), Target::Utf8), false);
    QCOMPARE(whole.error, FileText::Error::None);
    QCOMPARE(whole.bytes, QByteArray("乙😀\r\n乙😀\r\n"));
    QByteArray bytes;
    QVERIFY(streamed(encoded("GBK", "甲\r\n甲\r\n"), rules, converting(codec("GBK"), Target::Utf8), &bytes)
                .isDone());
    QCOMPARE(bytes, QByteArray("乙😀\r\n乙😀\r\n"));
}

void TestConversion::sameEncodingIsNoConversion()
{
    // converted tells whether the form changes, not whether a target was set: UTF-8 without a mark
    // into UTF-8 without a mark leaves it false.
    const QByteArray content("甲\r\n");
    const ContentRewrite::Result result =
        ContentRewrite::rewrite(content, RuleList(), converting(codec("UTF-8"), Target::Utf8), false);
    QCOMPARE(result.bytes, content);
    QVERIFY(!result.converted);
    // A mark added is a conversion, and so is one taken away.
    QVERIFY(
        ContentRewrite::rewrite(content, RuleList(), converting(codec("UTF-8"), Target::Utf8WithMark), false)
            .converted);
    QVERIFY(ContentRewrite::rewrite("\xEF\xBB\xBF" + content, RuleList(), converting(nullptr, Target::Utf8),
                                    false)
                .converted);
}

// Lines and columns count from 1, and columns count characters, not bytes: in 中文😀 the emoji is at
// column 3, although six bytes of UTF-8 stand before it.
void TestConversion::unconvertibleCharacterIsNamed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Target>("target");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<QString>("encoding");

    // 𠀀 occurs twice in the line; the first one, at column 2, is the one to be named.
    QTest::newRow("outside the plane, Big5") << QByteArray("ab\r\ncd\r\nx𠀀y 中文𠀀\r\n") << Target::Big5 << 3
                                             << 2 << 0x20000u << QStringLiteral("Big5");
    QTest::newRow("emoji, GBK, first line")
        << QByteArray("中文😀") << Target::Gbk << 1 << 3 << 0x1F600u << QStringLiteral("GBK");
    // Far down, after many pieces of the stream: the count of lines and columns goes across them.
    QByteArray far = QByteArray("x\r\n").repeated(3000) + "漢字漢字漢字abก\r\n";
    QTest::newRow("far down, GBK") << far << Target::Gbk << 3001 << 9 << 0x0E01u << QStringLiteral("GBK");
    // 简 is a simplified form that Big5 lacks, while the three characters before it convert.
    QTest::newRow("far down, Big5") << QByteArray("中\r\n").repeated(2000) + "一二三简" << Target::Big5
                                    << 2001 << 4 << 0x7B80u << QStringLiteral("Big5");
}

// Never a '?' in place of the character: the content fails, the character and its place named, on both
// ways, before the stream's sink has all of it.
void TestConversion::unconvertibleCharacterIsNamed()
{
    QFETCH(QByteArray, content);
    QFETCH(Target, target);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(uint, codePoint);
    QFETCH(QString, encoding);

    const ContentRewrite::Result whole =
        ContentRewrite::rewrite(content, RuleList(), converting(codec("UTF-8"), target), false);
    QCOMPARE(whole.error, FileText::Error::Unencodable);
    // The whole-content way gives no bytes at all on failure. The stream may have passed some on
    // already, so its sink is not expected to be empty.
    QVERIFY(whole.bytes.isEmpty());
    QCOMPARE(whole.unconvertible.line, line);
    QCOMPARE(whole.unconvertible.column, column);
    QCOMPARE(whole.unconvertible.codePoint, codePoint);
    QCOMPARE(whole.unconvertible.encoding, encoding);

    QByteArray bytes;
    const StreamRewrite::Result result =
        streamed(content, RuleList(), converting(codec("UTF-8"), target), &bytes, 64);
    QVERIFY(!result.isDone());
    QCOMPARE(result.error, FileText::Error::Unencodable);
    // Tells a fault of the content from a source that could not be read.
    QVERIFY(!result.sourceFailed);
    QCOMPARE(result.unconvertible.line, line);
    QCOMPARE(result.unconvertible.column, column);
    QCOMPARE(result.unconvertible.codePoint, codePoint);
    // None of the contents has a '?' of its own, so one in the sink could only be a substitute.
    QVERIFY(!bytes.contains('?'));
}

void TestConversion::unconvertibleFromARuleIsNamed()
{
    const RuleList rules{{QStringLiteral("b"), QString::fromUtf8("😀")}};
    const ContentRewrite::Result result =
        ContentRewrite::rewrite("中\r\nab", rules, converting(codec("UTF-8"), Target::Gbk), false);
    QCOMPARE(result.error, FileText::Error::Unencodable);
    QCOMPARE(result.unconvertible.line, 2);
    QCOMPARE(result.unconvertible.column, 2);
    QCOMPARE(result.unconvertible.codePoint, 0x1F600u);
}

void TestConversion::undecodableContentIsRefused()
{
    // 0xFF occurs nowhere in UTF-8, and FF FE is no mark here because it does not stand at the
    // start. The space after \x80 also ends the escape, which would otherwise take in the hex
    // digits c and d.
    const QByteArray notUtf8("ab\xFF\xFE\x80 cd");
    QCOMPARE(
        ContentRewrite::rewrite(notUtf8, RuleList(), converting(codec("UTF-8"), Target::Gbk), false).error,
        FileText::Error::Undecodable);
    QByteArray bytes;
    QCOMPARE(streamed(notUtf8, RuleList(), converting(codec("UTF-8"), Target::Gbk), &bytes).error,
             FileText::Error::Undecodable);
    // The length keeps the zero byte in the content. It is refused as not being text, an error
    // apart from bytes that do not decode.
    QCOMPARE(ContentRewrite::rewrite(QByteArray("a\0b", 3), RuleList(),
                                     converting(codec("GBK"), Target::Utf8), false)
                 .error,
             FileText::Error::NotText);
}

// Found automatically: UTF-8 where all of it is, else the fallback; streamed, a file that stops being UTF-8
// far into it is read in the fallback from its start.
void TestConversion::foundEncodingIsConverted()
{
    RewriteOptions options = converting(nullptr, Target::Utf8);
    options.fallback = codec("GBK");
    // The first 500 bytes are ASCII and so valid UTF-8; the stream, in pieces of 7, is well under
    // way before the GBK bytes show that the guess was wrong.
    const QByteArray gbk = QByteArray("abc\r\n").repeated(100) + encoded("GBK", "中文\r\n");
    const QByteArray expected = QByteArray("abc\r\n").repeated(100) + "中文\r\n";
    QCOMPARE(ContentRewrite::rewrite(gbk, RuleList(), options, false).bytes, expected);
    QByteArray bytes;
    const StreamRewrite::Result result = streamed(gbk, RuleList(), options, &bytes);
    QVERIFY(result.isDone());
    // Also shows that the restart leaves nothing behind: output kept from the first attempt would
    // make the ASCII lines appear twice.
    QCOMPARE(bytes, expected);
    QCOMPARE(result.read->mibEnum(), codec("GBK")->mibEnum());
}

void TestConversion::everyCharacterOfACodePage_data()
{
    QTest::addColumn<QByteArray>("codecName");
    QTest::newRow("GBK") << QByteArray("GBK");
    QTest::newRow("Big5") << QByteArray("Big5");
    QTest::newRow("GB18030") << QByteArray("GB18030");
}

// Every character of one and two bytes, and GB18030's four-byte ones too, comes out of the code page as
// Qt's codec decodes it, whichever way the conversion takes.
void TestConversion::everyCharacterOfACodePage()
{
    QFETCH(QByteArray, codecName);
    QTextCodec* const from = codec(codecName.constData());
    QByteArray content;
    QString expected;
    for (int byte = 0x20; byte < 0x100; ++byte) {
        // Bytes below 0x80 are tried alone, which trail -1 stands for; from 0x80 up each is tried
        // with the second bytes 0x20 to 0xFF. So 0x41 gives A, and 0x81 gives 224 pairs to try.
        for (int trail = byte < 0x80 ? -1 : 0x20; trail < 0x100; ++trail) {
            QByteArray character(1, char(byte));
            if (trail >= 0)
                character.append(char(trail));
            QString text;
            // Pairs that the codec does not decode are left out of both content and expected,
            // which therefore stay in step.
            if (!FileText::decodeExactly(from, character.constData(), character.size(), &text))
                continue;
            // The space keeps neighbours apart: 0x20 is no second byte in these code pages, so a
            // character cannot run into the next one.
            content += character + ' ';
            expected += text + QLatin1Char(' ');
            // Without this an ASCII byte would go on to be paired with second bytes as well.
            if (trail < 0)
                break;
        }
    }
    // The loop builds two bytes at most, so characters beyond the basic plane, four bytes in
    // GB18030, are added by hand.
    if (codecName == "GB18030") {
        const QString beyond = QString::fromUtf8("𠀀😀");
        content += encoded("GB18030", beyond);
        expected += beyond;
    }
    // Guards against a comparison of next to nothing, should the codec refuse most pairs: a pair
    // and its space take three bytes, so more than 3000 characters must have got in.
    QVERIFY(content.size() > 10000);
    Transcoder transcoder(from, Target::Utf8);
    QByteArray converted;
    QVERIFY(transcoder.convert(content.constData(), content.size(), &converted));
    // The output is complete only after finish, which gets the same buffer, so the comparison has
    // to wait for it.
    QVERIFY(transcoder.finish(&converted));
    QCOMPARE(converted, expected.toUtf8());
}

QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
