/*
 * Streams contents through StreamRewrite in small pieces and blocks and demands what
 * ContentRewrite::rewrite makes of the same bytes, rules and options. One table holds contents
 * picked by hand, then random ones from a fixed seed. For every row the test makes the
 * whole-content result once and then streams the row at several sizes, from a MemorySource into a
 * MemorySink. A flag in the row says whether streaming does the job or has to report that it needs
 * the whole content. A second test covers a result that outgrows a size cap.
 */
#include "bytesink.h"
#include "bytesource.h"
#include "contentrewrite.h"
#include "memorybytes.h"
#include "streamrewrite.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

#include <algorithm>
#include <cstring>

// Qt Test holds table cells as meta types, so addColumn and QFETCH do not compile for the enum
// without this.
Q_DECLARE_METATYPE(RewriteOptions::LineEnds)

namespace {

// Null and empty names both give a null codec, which means "none named" in the options. A
// QByteArray() cell arrives here as a pointer to an empty string, not as null, so the check of the
// first character is needed.
QTextCodec* codec(const char* name)
{
    return name && *name ? QTextCodec::codecForName(name) : nullptr;
}

QByteArray gbk(const char* utf8)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(utf8));
}

// In UTF-16 of the byte order codec names, without a mark.
QByteArray utf16(const char* codec, const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    // Without a state fromUnicode would put a byte order mark in front; with IgnoreHeader the rows
    // decide themselves whether a mark stands there.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(codec)->fromUnicode(text.constData(), text.size(), &state);
}

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

// GBK characters whose second byte is an ASCII letter or sign: '@', 'a', 'b', '\\'.
const QByteArray gbkWithAsciiTrails("\x81\x40\x81\x61\x81\x62\x81\x5C", 8);

// Joins 0 to maxPieces pieces; bounded() leaves out its upper end, hence the + 1. An empty text
// can come out.
QByteArray randomText(QRandomGenerator& random, const QList<QByteArray>& pieces, int maxPieces)
{
    QByteArray text;
    for (int i = random.bounded(maxPieces + 1); i > 0; --i)
        text += pieces.at(random.bounded(pieces.size()));
    return text;
}

RuleList randomRules(QRandomGenerator& random)
{
    static const char* const alphabet[] = {"a", "b", "ab", "ba", "\n", "你", "好", "a\n", ""};
    RuleList rules;
    for (int i = random.bounded(1, 6); i > 0; --i) {
        // bounded(8) gives 0 to 7, and the empty string at index 8 has to stay last. The random
        // rows expect streaming to work, which the table does not expect for a rule with an empty
        // keyword. Replacements draw from all nine, so they may be empty.
        const char* keyword = alphabet[random.bounded(8)]; // never empty
        QString replacement;
        for (int j = random.bounded(4); j > 0; --j)
            replacement += QString::fromUtf8(alphabet[random.bounded(9)]);
        rules.append({QString::fromUtf8(keyword), replacement});
    }
    return rules;
}

} // namespace

// Streamed, a content must come out exactly as the whole-content way makes it, with the same failure and the
// same match counts, however it is cut into pieces and blocks: characters split between pieces, keywords
// between blocks, an encoding found wrong part-way.
class TestStreamRewrite : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first to fill the table, then runs the slot of the
    // same name once per row.
    void sameAsWholeContent_data();
    void sameAsWholeContent();
    void growthBeyondTheCapIsStreamed();
};

// The values of a row are matched to the columns by position and checked by type, so a new column
// needs a value at the same place in every row, the random ones included.
void TestStreamRewrite::sameAsWholeContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<QByteArray>("codecName"); // empty: found per file
    QTest::addColumn<QByteArray>("fallbackName");
    QTest::addColumn<RewriteOptions::LineEnds>("lineEnds");
    QTest::addColumn<bool>("keepMark");
    QTest::addColumn<bool>("onBytes"); // false: the way through the text is needed

    using L = RewriteOptions::LineEnds;
    const QByteArray mark("\xEF\xBB\xBF");
    // Each repeat has all three line ends, characters of three bytes and one of four, so small
    // pieces cut inside characters and between \r and \n.
    const QByteArray text = QByteArray("ab你好\r\nba\rb😀a\n").repeated(5);
    // Later rules feed on what earlier ones put in: "ba" becomes "bba" by the first rule, and the
    // second deletes the "bb", leaving "a". No "bb" stands in the text itself, so a rule run on
    // the original text would show up as a difference.
    const RuleList chain{rule("a", "ba"), rule("bb", ""), rule("你", "好好"), rule("好b", "\n"),
                         rule("\n", "x\n")};
    QTest::newRow("utf-8 chain, crlf")
        << text << chain << QByteArray("UTF-8") << QByteArray() << L::CrLf << false << true;
    QTest::newRow("utf-8 found, lf") << text << chain << QByteArray() << QByteArray() << L::Lf << false
                                     << true;
    QTest::newRow("kept line ends, lone cr first")
        << QByteArray("a\rb\r\nc\n\r") << RuleList{rule("\n", "-\n"), rule("a", "\r")} << QByteArray()
        << QByteArray() << L::Keep << false << true;
    QTest::newRow("kept line ends, cr lf")
        << text << chain << QByteArray() << QByteArray() << L::Keep << false << true;
    QTest::newRow("kept line ends, none") << QByteArray("abab") << RuleList{rule("b", "\n")} << QByteArray()
                                          << QByteArray() << L::Keep << false << true;
    // While more content may come, a final \r could still be the first half of \r\n; only the end
    // of the source settles that it stands alone.
    QTest::newRow("kept line ends, lone cr at the end")
        << QByteArray("ab\r") << RuleList{rule("b", "\n")} << QByteArray() << QByteArray() << L::Keep << false
        << true;
    QTest::newRow("mark found, kept")
        << mark + text << chain << QByteArray() << QByteArray() << L::CrLf << false << true;
    QTest::newRow("mark under utf-8, dropped")
        << mark + text << chain << QByteArray("UTF-8") << QByteArray() << L::CrLf << false << true;
    QTest::newRow("mark under utf-8, kept")
        << mark + text << chain << QByteArray("UTF-8") << QByteArray() << L::CrLf << true << true;
    QTest::newRow("empty") << QByteArray() << RuleList{rule("a", "b")} << QByteArray() << QByteArray()
                           << L::CrLf << false << true;
    QTest::newRow("only a mark") << mark << RuleList{rule("a", "b")} << QByteArray() << QByteArray()
                                 << L::Keep << false << true;
    // The keywords are the very bytes that end the characters 81 40, 81 61, 81 62 and 81 5C. A
    // plain byte search for "a" would hit the second half of 81 61 and break the character.
    QTest::newRow("gbk, ascii-looking trail bytes")
        << QByteArray(gbkWithAsciiTrails + gbk("甲a\\b@\n")).repeated(4)
        << RuleList{rule("a", "乙"), rule("@", "@@"), rule("\\", ""), rule("b", "a")} << QByteArray("GBK")
        << QByteArray() << L::CrLf << false << true;
    // Chinese enough for the encoding detector to take it for Chinese, not for Shift_JIS.
    QTest::newRow("gbk found through the fallback")
        << QByteArray(gbk("在这种规模的项目中，很难避免遇到意见不和的人，甲乙双方请保持礼貌。\r\n") +
                      gbkWithAsciiTrails)
               .repeated(6)
        << RuleList{rule("乙", "a"), rule("a", "b")} << QByteArray() << QByteArray("GBK") << L::Keep << false
        << true;
    // The first 120 bytes are valid UTF-8, and the largest piece has 69, so the bad byte turns up
    // only after earlier pieces went through. Output made from them as UTF-8 must not be left in
    // the sink ahead of the GBK result.
    QTest::newRow("invalid utf-8 late: all again in gbk")
        << QByteArray("ab\n").repeated(40) + gbk("甲") << RuleList{rule("a", "甲")} << QByteArray()
        << QByteArray("GBK") << L::CrLf << false << true;
    QTest::newRow("invalid utf-8 under utf-8")
        << QByteArray("ab\n").repeated(10) + "\xFF" << RuleList{rule("a", "b")} << QByteArray("UTF-8")
        << QByteArray() << L::CrLf << false << true;
    // E4 BD are the first two bytes of a three-byte character such as E4 BD A0. Between pieces
    // that is normal; here the third byte never comes.
    QTest::newRow("character cut off at the end")
        << QByteArray("ab\xE4\xBD") << RuleList{rule("a", "b")} << QByteArray("UTF-8") << QByteArray()
        << L::CrLf << false << true;
    QTest::newRow("gbk lead byte at the end")
        << gbk("甲乙") + "\x81" << RuleList{rule("a", "b")} << QByteArray("GBK") << QByteArray() << L::CrLf
        << false << false;
    QTest::newRow("zero byte: not text")
        << QByteArray("ab\n").repeated(10) + '\0' + "ab" << RuleList{rule("a", "b")} << QByteArray()
        << QByteArray() << L::CrLf << false << true;
    // Two reasons to fail in one content: streaming meets the invalid byte long before the zero
    // byte, yet has to report the same error as the whole-content way.
    QTest::newRow("invalid, then a zero byte, under utf-8")
        << QByteArray("a\xFF").repeated(10) + '\0' << RuleList{rule("a", "b")} << QByteArray("UTF-8")
        << QByteArray() << L::CrLf << false << true;
    QTest::newRow("invalid, then a zero byte, found")
        << QByteArray("a\xFF").repeated(10) + '\0' << RuleList{rule("a", "b")} << QByteArray()
        << QByteArray("GBK") << L::CrLf << false << true;
    // The length is given because a QByteArray made from a bare literal would end at the first
    // zero byte.
    QTest::newRow("zero byte with a utf-16 fallback")
        << QByteArray("a\0b\0", 4) << RuleList{rule("a", "b")} << QByteArray() << QByteArray("UTF-16LE")
        << L::CrLf << false << true;
    QTest::newRow("zero byte with a utf-32 fallback")
        << QByteArray("a\0\0\0b\0\0\0", 8) << RuleList{rule("a", "b")} << QByteArray()
        << QByteArray("UTF-32LE") << L::CrLf << false << false;
    // The 82 bytes make 41 whole units in the fallback. Read as UTF-16BE, 0D 0A is one character
    // and no line end.
    QTest::newRow("invalid utf-8 late, utf-16 fallback")
        << QByteArray("ab\r\n").repeated(20) + "\xE4\xBD" << RuleList{rule("a", "b")} << QByteArray()
        << QByteArray("UTF-16BE") << L::Keep << false << true;
    // UTF-16 goes through the rules as UTF-8.
    const QByteArray littleEndianMark("\xFF\xFE");
    const QByteArray bigEndianMark("\xFE\xFF");
    const QByteArray le = utf16("UTF-16LE", text);
    const QByteArray be = utf16("UTF-16BE", text);
    QTest::newRow("utf-16 mark") << littleEndianMark + le << chain << QByteArray() << QByteArray() << L::CrLf
                                 << false << true;
    QTest::newRow("utf-16be mark, kept line ends")
        << bigEndianMark + be << chain << QByteArray() << QByteArray() << L::Keep << false << true;
    QTest::newRow("utf-16le named, lf")
        << le << chain << QByteArray("UTF-16LE") << QByteArray() << L::Lf << false << true;
    QTest::newRow("utf-16be named, mark kept")
        << bigEndianMark + be << chain << QByteArray("UTF-16BE") << QByteArray() << L::CrLf << true << true;
    // Mark and named codec disagree on the byte order here; the content is encoded as its mark
    // says.
    QTest::newRow("utf-16be mark under utf-16le")
        << bigEndianMark + be << chain << QByteArray("UTF-16LE") << QByteArray() << L::CrLf << true << true;
    QTest::newRow("utf-16le mark under utf-8")
        << littleEndianMark + le << chain << QByteArray("UTF-8") << QByteArray() << L::CrLf << true << true;
    QTest::newRow("utf-16 kept line ends, lone cr first")
        << utf16("UTF-16LE", "a\rb\r\nc\n\r") << RuleList{rule("\n", "-\n"), rule("a", "\r")}
        << QByteArray("UTF-16LE") << QByteArray() << L::Keep << false << true;
    // The characters are U+0A0A and U+4E0A, so the bytes are 0A 0A, 00 0A, 4E 0A, 00 0D, 00 0A. Of
    // the five 0A bytes only the two in units 00 0A are line feeds; a search has to keep to unit
    // boundaries.
    QTest::newRow("utf-16 lf as the second byte of a character")
        << utf16("UTF-16BE", "\xe0\xa8\x8a\n\xe4\xb8\x8a\r\n") << RuleList{rule("\n", "x\n")}
        << QByteArray("UTF-16BE") << QByteArray() << L::Keep << false << true;
    QTest::newRow("utf-16 zero units")
        << utf16("UTF-16LE", QByteArray("a\0b\0\n", 5)) << RuleList{rule("b", "c")} << QByteArray("UTF-16LE")
        << QByteArray() << L::CrLf << false << true;
    QTest::newRow("utf-16 cut in half a unit")
        << le + 'a' << chain << QByteArray("UTF-16LE") << QByteArray() << L::CrLf << false << true;
    QTest::newRow("utf-16 lone high surrogate at the end")
        << le + QByteArray("\x3D\xD8", 2) << chain << QByteArray("UTF-16LE") << QByteArray() << L::CrLf
        << false << true;
    QTest::newRow("utf-16 lone low surrogate")
        << QByteArray("\xDE\x00", 2) + be << chain << QByteArray("UTF-16BE") << QByteArray() << L::Keep
        << false << true;
    // DE00 before D83D is no pair, and the 'a' that follows gives the high half no partner either.
    QTest::newRow("utf-16 surrogates the wrong way round")
        << littleEndianMark + le + QByteArray("\x00\xDE\x3D\xD8", 4) + le << chain << QByteArray()
        << QByteArray() << L::CrLf << false << true;
    QTest::newRow("utf-16, a rule with an empty keyword")
        << le << RuleList{rule("a", "b"), rule("", "x")} << QByteArray("UTF-16LE") << QByteArray() << L::CrLf
        << false << false;
    QTest::newRow("utf-16, a rule with a lone surrogate")
        << be << RuleList{{QString(QChar(0xD83D)), QStringLiteral("x")}} << QByteArray("UTF-16BE")
        << QByteArray() << L::CrLf << false << false;
    QTest::newRow("utf-8 mark under utf-16le")
        << mark + text << chain << QByteArray("UTF-16LE") << QByteArray() << L::CrLf << false << false;
    // The first two bytes equal the UTF-16LE mark; only the two zero bytes after them tell the
    // encodings apart.
    QTest::newRow("utf-32 mark") << QByteArray("\xFF\xFE\0\0a\0\0\0", 8) << chain << QByteArray()
                                 << QByteArray() << L::CrLf << false << false;
    QTest::newRow("utf-8 mark under gbk") << mark + "abc" << RuleList{rule("a", "b")} << QByteArray("GBK")
                                          << QByteArray() << L::CrLf << false << false;
    // Each "b" becomes 1000 "x" and each "x" two bytes, so 20 short lines grow by some 40000
    // bytes, far more than one block holds.
    QTest::newRow("growing a thousandfold")
        << QByteArray("abc\n").repeated(20)
        << RuleList{rule("b", QByteArray(1000, 'x').constData()), rule("x", "yz")} << QByteArray()
        << QByteArray() << L::CrLf << false << true;

    // Rules from a small alphabet, so that replacements make later keywords and keywords overlap and nest.
    QRandomGenerator random(20260512);
    const QList<QByteArray> utf8Pieces{"a", "b", "\r", "\n", "\r\n", "你", "好", "😀", "ab"};
    const QList<QByteArray> gbkPieces{"a",
                                      "b",
                                      "\r\n",
                                      "\n",
                                      gbk("你"),
                                      gbk("好"),
                                      QByteArray("\x81\x61"),
                                      QByteArray("\x81\x62"),
                                      QByteArray("\x81\x40")};
    const L lineEnds[] = {L::CrLf, L::Lf, L::Keep};
    // Even rounds name the codec, odd ones leave it to be found with GBK as the fallback. Content
    // and line ends both hang on round % 3, so GBK content is always run with Keep and UTF-8
    // content with CrLf or Lf.
    for (int round = 0; round < 60; ++round) {
        const bool inGbk = round % 3 == 2;
        const QByteArray content = randomText(random, inGbk ? gbkPieces : utf8Pieces, 60);
        const QByteArray codecName = round % 2 ? QByteArray()
                                     : inGbk   ? QByteArray("GBK")
                                               : QByteArray("UTF-8");
        QTest::addRow("random %d", round) << content << randomRules(random) << codecName << QByteArray("GBK")
                                          << lineEnds[round % 3] << false << true;
    }
    const QByteArray marks[] = {QByteArray(), littleEndianMark, bigEndianMark};
    // Marked either way or not, written either way, a mark kept now and then.
    for (int round = 0; round < 60; ++round) {
        const char* const written = round % 2 ? "UTF-16LE" : "UTF-16BE";
        const QByteArray& withMark = marks[round % 3];
        // The content is encoded in the order its mark gives, or in the named codec's if it has
        // none. Round 4, for one, has UTF-16LE content under a UTF-16LE mark with UTF-16BE named
        // and the mark kept.
        const char* const read = withMark.isEmpty()             ? written
                                 : withMark == littleEndianMark ? "UTF-16LE"
                                                                : "UTF-16BE";
        const QByteArray content = withMark + utf16(read, randomText(random, utf8Pieces, 60));
        const bool keepMark = round % 4 == 0;
        QTest::addRow("random utf-16 %d", round) << content << randomRules(random) << QByteArray(written)
                                                 << QByteArray() << lineEnds[round % 3] << keepMark << true;
    }
}

void TestStreamRewrite::sameAsWholeContent()
{
    QFETCH(QByteArray, content);
    QFETCH(RuleList, rules);
    QFETCH(QByteArray, codecName);
    QFETCH(QByteArray, fallbackName);
    QFETCH(RewriteOptions::LineEnds, lineEnds);
    QFETCH(bool, keepMark);
    QFETCH(bool, onBytes);

    RewriteOptions options;
    options.codec = codec(codecName.constData());
    options.fallback = codec(fallbackName.constData());
    options.lineEnds = lineEnds;
    options.keepByteOrderMark = keepMark;
    options.countMatches = true;
    const ContentRewrite::Result whole = ContentRewrite::rewrite(content, rules, options, false);
    for (const int size : {1, 2, 3, 7, 64}) {
        const QString at = QStringLiteral("pieces and blocks of %1").arg(size);
        // With an even size the pieces are 5 bytes longer than the blocks, as 7 against 2, so the
        // two kinds of boundary drift apart; with an odd size they are equal.
        MemorySource source(content, size % 2 ? size : size + 5);
        MemorySink sink;
        const StreamRewrite::Result streamed =
            StreamRewrite(rules, options, size, size).rewrite(source, sink);
        QVERIFY2(!streamed.sourceFailed && !streamed.sinkFailed, qPrintable(at));
        QVERIFY2(streamed.needsWholeContent == !onBytes, qPrintable(at));
        // Streaming has declined, so there is no result of its own to compare.
        if (!onBytes)
            continue;
        QVERIFY2(streamed.error == whole.error, qPrintable(at));
        QVERIFY2(streamed.matches == whole.matches, qPrintable(at));
        QVERIFY2(streamed.read == whole.read && streamed.written == whole.written, qPrintable(at));
        // After an equal error the sink's bytes are not compared, as output may have reached it
        // before the error was met.
        if (whole.error != FileText::Error::None)
            continue;
        // Shown in hex because the contents hold control bytes and bytes that are not valid text.
        if (sink.bytes != whole.bytes)
            QFAIL(qPrintable(at + QStringLiteral(": %1 instead of %2")
                                      .arg(QString::fromLatin1(sink.bytes.toHex()),
                                           QString::fromLatin1(whole.bytes.toHex()))));
        QCOMPARE(streamed.bytesWritten, qint64(whole.bytes.size()));
    }
}

// A result that would grow beyond the cap is not made whole; streamed, it is made and counted.
void TestStreamRewrite::growthBeyondTheCapIsStreamed()
{
    // Each "a" grows from 1 to 10 characters, so 300 bytes become at least 1200, beyond the cap of
    // 1000 given below.
    const QByteArray content = QByteArray("ab\n").repeated(100);
    const RuleList rules{rule("a", "0123456789")};
    RewriteOptions options;
    options.countMatches = true;
    const ContentRewrite::Result capped = ContentRewrite::rewrite(content, rules, options, false, 1000);
    QCOMPARE(capped.error, FileText::Error::ResultTooLarge);
    QVERIFY2(capped.bytes.isEmpty(), "a result beyond the cap was held");
    const ContentRewrite::Result whole = ContentRewrite::rewrite(content, rules, options, false);
    // Confirms that the result really is larger than the cap, so that the error above has its
    // cause.
    QVERIFY(whole.bytes.size() > 1000);
    MemorySource source(content, 100);
    MemorySink sink;
    const StreamRewrite::Result streamed = StreamRewrite(rules, options, 100).rewrite(source, sink);
    QVERIFY(streamed.isDone());
    QCOMPARE(sink.bytes, whole.bytes);
    QCOMPARE(streamed.matches, QVector<int>{100});
}

// Makes a main() without a GUI application. The .moc include has to follow because a class with
// Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestStreamRewrite)
#include "tst_streamrewrite.moc"
