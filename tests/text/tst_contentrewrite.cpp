/*
 * Checks what ContentRewrite::rewrite makes of content held in memory: the encoding it is read in,
 * the one it is written in, and what becomes of line ends and a byte-order mark. The table-driven
 * tests turn each row of their _data slot into RewriteOptions and compare the result byte for
 * byte. A null options.codec asks for the encoding to be found, with options.fallback for content
 * that does not show its own. All but the test of lone carriage returns share one rule, 甲 to 乙, so
 * a right result also shows that the text was decoded properly.
 */
#include "contentrewrite.h"
#include "rewrite.h"

#include <QTest>
#include <QTextCodec>

// QTest carries column values in a QVariant, so the enum must be a known meta type before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(RewriteOptions::LineEnds)

namespace {

// Null for a name Qt does not know. In options.codec null means "find the encoding", so a mistyped
// name would quietly change what a test asks for.
QTextCodec* codec(const char* name)
{
    return QTextCodec::codecForName(name);
}

// Encodes without a byte-order mark: unless told to ignore the header, Qt's UTF-16 codecs put a
// mark in front. Rows that want one add it themselves.
QByteArray encoded(const char* codecName, const char* utf8)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QString::fromUtf8(utf8);
    return codec(codecName)->fromUnicode(text.constData(), text.size(), &state);
}

const RuleList rules{{QStringLiteral("甲"), QStringLiteral("乙")}};

} // namespace

// The form of a rewritten file: the encoding found or chosen, line ends, byte-order mark.
class TestContentRewrite : public QObject
{
    Q_OBJECT
private slots:
    void form_data();
    void form();
    void defaultsAreTheWindows();
    void keptLoneCarriageReturnsAreLineBreaksToRules();
    void wideEncodingWithoutMark_data();
    void wideEncodingWithoutMark();
};

// readName is the encoding the content was read in. It differs from codecName where a mark
// overrules the choice: with UTF-8 chosen and a UTF-16 mark in the content, UTF-16LE is expected.
void TestContentRewrite::form_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("codecName"); // empty: found per file
    QTest::addColumn<RewriteOptions::LineEnds>("lineEnds");
    QTest::addColumn<bool>("keepMark");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("readName");

    using L = RewriteOptions::LineEnds;
    const QByteArray utf8Mark("\xEF\xBB\xBF");
    const QByteArray utf16Mark("\xFF\xFE");
    QTest::newRow("found: UTF-8") << QByteArray("甲\n") << QByteArray() << L::CrLf << false
                                  << QByteArray("乙\r\n") << QByteArray("UTF-8");
    QTest::newRow("found: GBK, written back in GBK")
        << encoded("GBK", "甲\r\n") << QByteArray() << L::CrLf << false << encoded("GBK", "乙\r\n")
        << QByteArray("GBK");
    // The mark stays although keepMark is false: with no codec chosen, the file keeps the mark it
    // came with. The flag decides in the rows that choose a codec.
    QTest::newRow("found: UTF-8 with mark keeps it")
        << utf8Mark + "甲" << QByteArray() << L::CrLf << false << utf8Mark + "乙" << QByteArray("UTF-8");
    QTest::newRow("found: UTF-16 with mark keeps it, LF kept")
        << utf16Mark + encoded("UTF-16LE", "甲\n甲\r\n") << QByteArray() << L::Keep << false
        << utf16Mark + encoded("UTF-16LE", "乙\n乙\n") << QByteArray("UTF-16LE");
    QTest::newRow("UTF-8 chosen: mark dropped") << utf8Mark + "甲" << QByteArray("UTF-8") << L::CrLf << false
                                                << QByteArray("乙") << QByteArray("UTF-8");
    QTest::newRow("UTF-8 chosen: mark kept on request") << utf8Mark + "甲" << QByteArray("UTF-8") << L::CrLf
                                                        << true << utf8Mark + "乙" << QByteArray("UTF-8");
    QTest::newRow("UTF-16 mark, written as UTF-8 with a UTF-8 mark")
        << utf16Mark + encoded("UTF-16LE", "甲") << QByteArray("UTF-8") << L::CrLf << true << utf8Mark + "乙"
        << QByteArray("UTF-16LE");
    // The mark overrules GBK for reading, but GBK still decides the output, where the request for
    // a mark has no effect.
    QTest::newRow("GBK has no mark to keep") << utf8Mark + "甲" << QByteArray("GBK") << L::CrLf << true
                                             << encoded("GBK", "乙") << QByteArray("UTF-8");
    // The lone CR is dropped rather than made a line end, so x\ry becomes xy, while each CR LF
    // becomes LF and the empty line stays.
    QTest::newRow("LF: every line end") << QByteArray("甲\r\n\r\nx\ry\n") << QByteArray("UTF-8") << L::Lf
                                        << false << QByteArray("乙\n\nxy\n") << QByteArray("UTF-8");
    QTest::newRow("LF in GBK") << encoded("GBK", "甲\r\n") << QByteArray("GBK") << L::Lf << false
                               << encoded("GBK", "乙\n") << QByteArray("GBK");
    QTest::newRow("keep: first line end LF") << QByteArray("a\nb\r\n") << QByteArray("UTF-8") << L::Keep
                                             << false << QByteArray("a\nb\n") << QByteArray("UTF-8");
    QTest::newRow("keep: first line end CR LF") << QByteArray("a\r\nb\n") << QByteArray("UTF-8") << L::Keep
                                                << false << QByteArray("a\r\nb\r\n") << QByteArray("UTF-8");
    // Nothing is added at the end: content without a line end comes out without one.
    QTest::newRow("keep: no line end gives CR LF") << QByteArray("甲") << QByteArray("UTF-8") << L::Keep
                                                   << false << QByteArray("乙") << QByteArray("UTF-8");
    // A lone carriage return is a line end of the file's own: kept, not dropped as in the window's form.
    QTest::newRow("keep: UTF-16 lone CR first")
        << utf16Mark + encoded("UTF-16LE", "x\ry\n") << QByteArray("UTF-16LE") << L::Keep << false
        << encoded("UTF-16LE", "x\ry\r") << QByteArray("UTF-16LE");
    QTest::newRow("keep: lone CRs") << QByteArray("甲\r甲\r") << QByteArray("UTF-8") << L::Keep << false
                                    << QByteArray("乙\r乙\r") << QByteArray("UTF-8");
    QTest::newRow("keep: lone CRs in GBK") << encoded("GBK", "l1\r甲\r") << QByteArray("GBK") << L::Keep
                                           << false << encoded("GBK", "l1\r乙\r") << QByteArray("GBK");
    QTest::newRow("keep: lone CRs, found") << QByteArray("l1\rl2\r") << QByteArray() << L::Keep << false
                                           << QByteArray("l1\rl2\r") << QByteArray("UTF-8");
    // The first line end, CR LF, sets the form for all. The CR after b counts as a line end of its
    // own and is written as CR LF, so three lines stay three.
    QTest::newRow("keep: a lone CR in a CR LF file ends a line")
        << QByteArray("a\r\nb\rc\r\n") << QByteArray("UTF-8") << L::Keep << false
        << QByteArray("a\r\nb\r\nc\r\n") << QByteArray("UTF-8");
    QTest::newRow("keep: a CR at the very end") << QByteArray("a\nb\r") << QByteArray("UTF-8") << L::Keep
                                                << false << QByteArray("a\nb\n") << QByteArray("UTF-8");
    // The length is given because the first zero byte would otherwise end the literal: four
    // characters of four bytes each.
    QTest::newRow("keep: UTF-32 lone CRs")
        << QByteArray("a\0\0\0\r\0\0\0b\0\0\0\r\0\0\0", 16) << QByteArray("UTF-32LE") << L::Keep << false
        << QByteArray("a\0\0\0\r\0\0\0b\0\0\0\r\0\0\0", 16) << QByteArray("UTF-32LE");
}

void TestContentRewrite::form()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, codecName);
    QFETCH(RewriteOptions::LineEnds, lineEnds);
    QFETCH(bool, keepMark);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, readName);

    RewriteOptions options;
    options.codec = codecName.isEmpty() ? nullptr : codec(codecName.constData());
    // Set for every row, but it matters where codec is null: GBK content without a mark that is
    // not UTF-8 is read in this encoding.
    options.fallback = codec("GBK");
    options.lineEnds = lineEnds;
    options.keepByteOrderMark = keepMark;
    options.countMatches = true;
    const ContentRewrite::Result result = ContentRewrite::rewrite(content, rules, options, false);
    QCOMPARE(result.error, FileText::Error::None);
    QCOMPARE(result.bytes, expected);
    QCOMPARE(result.read->name(), readName);
    // One entry for the one rule, not one per match: rows with two 甲 and rows with none expect the
    // same size.
    QCOMPARE(result.matches.size(), 1);
}

// Options left at their defaults must give the same bytes as Rewrite::rewrite with the same codec.
// The content has a mark, a bare LF and a CR before a CR LF, so a difference in handling any of
// them would show.
void TestContentRewrite::defaultsAreTheWindows()
{
    const QByteArray content("\xEF\xBB\xBF甲\n甲\r\r\n");
    for (const char* name : {"UTF-8", "GBK"}) {
        RewriteOptions options;
        options.codec = codec(name);
        const ContentRewrite::Result result = ContentRewrite::rewrite(content, rules, options, false);
        QCOMPARE(result.bytes, Rewrite::rewrite(content, rules, codec(name), false).bytes);
        QVERIFY2(result.matches.isEmpty(), "matches counted though not asked for");
    }
}

// The rule is written with \n and must match across a lone CR: a\rb is found as a\nb, and the line
// ends of its replacement c\nd\ne are written as CR, like the content's first. The last CR lies
// outside the match and stays.
void TestContentRewrite::keptLoneCarriageReturnsAreLineBreaksToRules()
{
    RewriteOptions options;
    options.codec = codec("UTF-8");
    options.lineEnds = RewriteOptions::LineEnds::Keep;
    options.countMatches = true;
    const RuleList joined{{QStringLiteral("a\nb"), QStringLiteral("c\nd\ne")}};
    const ContentRewrite::Result result = ContentRewrite::rewrite("a\rb\r", joined, options, false);
    QCOMPARE(result.bytes, QByteArray("c\rd\re\r"));
    QCOMPARE(result.matches, QVector<int>{1});
}

void TestContentRewrite::wideEncodingWithoutMark_data()
{
    QTest::addColumn<QByteArray>("codecName"); // empty: found per file
    QTest::addColumn<QByteArray>("fallbackName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    // Each encoding comes twice: named as the codec, with a GBK fallback that must not be used,
    // and unnamed, with the fallback alone to tell it.
    for (const char* name : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
        const QByteArray wide(name);
        QTest::newRow(QByteArray("named " + wide).constData())
            << wide << QByteArray("GBK") << encoded(name, "x甲\n") << encoded(name, "x乙\r\n");
        // 甲 is U+7532, so the UTF-16LE content is 78 00 32 75 0A 00. No byte is above 0x7F, so a
        // check for well-formed UTF-8 would accept it; the fallback must win all the same.
        QTest::newRow(QByteArray("fallback " + wide).constData())
            << QByteArray() << wide << encoded(name, "x甲\n") << encoded(name, "x乙\r\n");
    }
}

// Line ends and mark are left at the defaults: the LF comes out as CR LF, and the output gets no
// mark.
void TestContentRewrite::wideEncodingWithoutMark()
{
    QFETCH(QByteArray, codecName);
    QFETCH(QByteArray, fallbackName);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    RewriteOptions options;
    options.codec = codecName.isEmpty() ? nullptr : codec(codecName.constData());
    options.fallback = codec(fallbackName.constData());
    const ContentRewrite::Result result = ContentRewrite::rewrite(content, rules, options, false);
    QCOMPARE(result.error, FileText::Error::None);
    QCOMPARE(result.bytes, expected);
    QCOMPARE(result.read->name(), codecName.isEmpty() ? fallbackName : codecName);
}

QTEST_GUILESS_MAIN(TestContentRewrite)
#include "tst_contentrewrite.moc"
