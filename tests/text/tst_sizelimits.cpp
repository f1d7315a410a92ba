/*
 * Checks that replacing text stops at a given size limit instead of overflowing or growing past
 * it. The first tests feed SizeLimits with plain numbers, where -1 means refused, and compare its
 * constants with what Qt 5 can hold. The later ones run the same rules through text, UTF-8 bytes,
 * the UTF-8 pipeline and the GBK pipeline, with QString::replace supplying the right answer. Each
 * of these must accept a limit equal to the result's size and refuse one that is smaller by one.
 * Line ends widened to two characters count towards the limit as well.
 */
#include "byterulepipeline.h"
#include "codepagerulepipeline.h"
#include "filetext.h"
#include "sizelimits.h"
#include "substitution.h"

#include <QTest>
#include <QTextCodec>

#include <limits>

// Needed for the RuleList column in the table of everyWayStopsAtTheLimit.
Q_DECLARE_METATYPE(RuleList)

namespace {

const qint64 int64Max = std::numeric_limits<qint64>::max();

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

// The reference: QString::replace of each rule in turn, with nothing limited.
QString replacedByQt(QString text, const RuleList& rules)
{
    // The text was taken by value, so the caller keeps its original for the ways under test.
    for (const Rule& each : rules)
        text.replace(each.first, each.second);
    return text;
}

// Gives up with qFatal, which ends the whole program: QVERIFY returns without a value and so
// cannot be used in a function that has to return rules.
Substitution::ByteRuleList utf8Rules(const RuleList& rules)
{
    Substitution::ByteRuleList byteRules;
    if (!Substitution::toUtf8Rules(rules, &byteRules))
        qFatal("rules the byte way cannot take");
    return byteRules;
}

} // namespace

// Sizes of content are computed in 64 bits and checked against a limit before anything grows: a result that
// would not fit is refused, never wrapped around or allocated.
class TestSizeLimits : public QObject
{
    Q_OBJECT
private slots:
    // The slots down to limitsFitQtsBuffers test the arithmetic and constants alone; those after
    // it hand limits to the code that replaces.
    void sizeAfterReplacing_data();
    void sizeAfterReplacing();
    void worstSizeAfterRule_data();
    void worstSizeAfterRule();
    void sizeAfterAdding_data();
    void sizeAfterAdding();
    void limitsFitQtsBuffers();

    void everyWayStopsAtTheLimit_data();
    void everyWayStopsAtTheLimit();
    void lineEndsCountAgainstTheLimit();
};

void TestSizeLimits::sizeAfterReplacing_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("matches");
    QTest::addColumn<qint64>("keyword");
    QTest::addColumn<qint64>("replacement");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("expected");

    // The LL suffixes are required: the type of a streamed value must be exactly the column's
    // qint64, and a plain int would fail at run time.
    QTest::newRow("no match") << 10LL << 0LL << 2LL << 5LL << 100LL << 10LL;
    // Three matches each add 5 - 2 units: 10 + 3 * 3 = 19. The two limit rows below use the same
    // sum with limits of 19 and 18.
    QTest::newRow("grows") << 10LL << 3LL << 2LL << 5LL << 100LL << 19LL;
    QTest::newRow("shrinks") << 10LL << 3LL << 2LL << 0LL << 100LL << 4LL;
    QTest::newRow("exactly the limit") << 10LL << 3LL << 2LL << 5LL << 19LL << 19LL;
    QTest::newRow("one past the limit") << 10LL << 3LL << 2LL << 5LL << 18LL << -1LL;
    // Four units have five gaps, the ends included, so one unit in each gives 9.
    QTest::newRow("empty keyword, every gap") << 4LL << 5LL << 0LL << 1LL << 100LL << 9LL;
    // Six matches of two units need 12 of the 10 there are. Such a count is refused even though
    // the rule would shrink the text.
    QTest::newRow("more matches than fit") << 10LL << 6LL << 2LL << 1LL << 100LL << -1LL;
    QTest::newRow("empty keyword, more than the gaps") << 4LL << 6LL << 0LL << 1LL << 100LL << -1LL;
    QTest::newRow("2 GiB of one-byte matches doubled")
        << (1LL << 31) << (1LL << 31) << 1LL << 2LL << SizeLimits::maxFileBytes << -1LL;
    // growth * matches is 2^70 here: the check must not multiply first.
    QTest::newRow("product beyond 64 bits")
        << (1LL << 30) << (1LL << 30) << 1LL << (1LL << 40) << int64Max << -1LL;
    // The sum is 2^30 * 2^32 = 2^62, which still fits, so the guard against overflow must not
    // refuse it. Plus binds tighter than the stream operator, so the last line is a single value.
    QTest::newRow("result just below 64 bits") << (1LL << 30) << (1LL << 30) << 1LL << (1LL << 32) << int64Max
                                               << (1LL << 30) + (1LL << 30) * ((1LL << 32) - 1);
    // Neither the number of gaps, size + 1, nor the grown size can be held in 64 bits.
    QTest::newRow("largest size, empty keyword") << int64Max << 1LL << 0LL << 1LL << int64Max << -1LL;
    QTest::newRow("negative size") << -1LL << 0LL << 1LL << 1LL << 100LL << -1LL;
    QTest::newRow("negative matches") << 10LL << -1LL << 1LL << 1LL << 100LL << -1LL;
}

void TestSizeLimits::sizeAfterReplacing()
{
    QFETCH(qint64, size);
    QFETCH(qint64, matches);
    QFETCH(qint64, keyword);
    QFETCH(qint64, replacement);
    QFETCH(qint64, limit);
    QFETCH(qint64, expected);
    QCOMPARE(SizeLimits::sizeAfterReplacing(size, matches, keyword, replacement, limit), expected);
}

void TestSizeLimits::worstSizeAfterRule_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("keyword");
    QTest::addColumn<qint64>("replacement");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("expected");

    // Takes the number of matches to be as large as the size permits: ten one-byte matches, each
    // growing by one, give 20.
    QTest::newRow("every byte doubled") << 10LL << 1LL << 2LL << 100LL << 20LL;
    // No match fits, so the size stays 10 however long the replacement is.
    QTest::newRow("keyword longer than the text") << 10LL << 20LL << 1000LL << 100LL << 10LL;
    // Three units have four gaps: 3 + 4 * 2 = 11.
    QTest::newRow("empty keyword") << 3LL << 0LL << 2LL << 100LL << 11LL;
    // Three keywords of 3 fit into 10, and each match takes away 2, leaving 4.
    QTest::newRow("shrinking never exceeds") << 10LL << 3LL << 1LL << 10LL << 4LL;
    QTest::newRow("beyond the limit") << 10LL << 1LL << 2LL << 19LL << -1LL;
    // A text already past the limit is refused, even under a rule that could empty it.
    QTest::newRow("text beyond the limit") << 101LL << 1LL << 0LL << 100LL << -1LL;
    QTest::newRow("largest size, empty keyword") << int64Max << 0LL << 1LL << int64Max << -1LL;
}

void TestSizeLimits::worstSizeAfterRule()
{
    QFETCH(qint64, size);
    QFETCH(qint64, keyword);
    QFETCH(qint64, replacement);
    QFETCH(qint64, limit);
    QFETCH(qint64, expected);
    QCOMPARE(SizeLimits::worstSizeAfterRule(size, keyword, replacement, limit), expected);
}

void TestSizeLimits::sizeAfterAdding_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("extra");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("fits") << 10LL << 5LL << 15LL << 15LL;
    QTest::newRow("one past") << 10LL << 6LL << 15LL << -1LL;
    // Adding first and comparing afterwards would overflow a signed number, which is undefined in
    // C++.
    QTest::newRow("would wrap") << int64Max << int64Max << int64Max << -1LL;
    // The sum of 5 would fit; the negative operand itself is what gets refused.
    QTest::newRow("negative") << 10LL << -5LL << 15LL << -1LL;
}

void TestSizeLimits::sizeAfterAdding()
{
    QFETCH(qint64, size);
    QFETCH(qint64, extra);
    QFETCH(qint64, limit);
    QFETCH(qint64, expected);
    QCOMPARE(SizeLimits::sizeAfterAdding(size, extra, limit), expected);
}

// The limits leave room below what Qt 5 can hold at all: a byte array or string of at most 2^31 - 1 bytes,
// header included; encoding a text takes up to four bytes a code unit, decoding those again a unit a byte.
void TestSizeLimits::limitsFitQtsBuffers()
{
    // The 64 bytes held back leave room for the header that shares the block with the data.
    const qint64 qtBlock = std::numeric_limits<int>::max() - 64;
    QVERIFY2(SizeLimits::maxFileBytes <= qtBlock, "file content beyond one byte array");
    QVERIFY2(4 * SizeLimits::maxTextUnits <= SizeLimits::maxFileBytes, "encoded text beyond the byte limit");
    QVERIFY2(2 * 4 * SizeLimits::maxTextUnits <= qtBlock, "text decoded again beyond one string");
}

void TestSizeLimits::everyWayStopsAtTheLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<RuleList>("rules");

    // The result is "xxxxbcxxxxbc", so the limits tried on the text are 12 and 11.
    QTest::newRow("one rule") << QStringLiteral("abcabc") << RuleList{rule("a", "xxxx")};
    // The first rule keeps the size at 6, and the second takes it to 16: the limit must be
    // enforced after the first rule too.
    QTest::newRow("later rule") << QStringLiteral("abcabc") << RuleList{rule("a", "x"), rule("b", "yyyyyy")};
    QTest::newRow("chain") << QStringLiteral("aaaa") << RuleList{rule("a", "bb"), rule("b", "cc")};
    // Three pairs vanish and "ab" grows to "azzz". The limit of 4 is below the 8 characters it
    // starts with, so an input larger than the limit must not be refused outright.
    QTest::newRow("shrinking then growing")
        << QStringLiteral("aaaaaaab") << RuleList{rule("aa", ""), rule("b", "zzz")};
    QTest::newRow("chinese") << QString::fromUtf8("你好你好") << RuleList{rule("你", "您们")};
    // The result has 9 characters, but the pipelines also widen its six line feeds to 15 bytes in
    // all, which is the size they are held to.
    QTest::newRow("line feeds") << QStringLiteral("a\nb\nc\n") << RuleList{rule("\n", "\n\n")};
}

// Each way gives Qt's result where it fits, and refuses with the limit one below that result's size.
void TestSizeLimits::everyWayStopsAtTheLimit()
{
    QFETCH(QString, text);
    QFETCH(RuleList, rules);

    const QString expected = replacedByQt(text, rules);
    // apply() works in place, so each attempt starts from a fresh copy; after a refusal the
    // content is not looked at.
    QString fitting = text;
    QVERIFY2(Substitution::apply(fitting, rules, expected.size()), "text: refused at its own size");
    QCOMPARE(fitting, expected);
    QString tooLarge = text;
    QVERIFY2(!Substitution::apply(tooLarge, rules, expected.size() - 1), "text: accepted beyond the limit");

    // The limit for bytes is measured in UTF-8, which differs from the text's: 您们好您们好 is 6 code
    // units but 18 bytes.
    const QByteArray expectedBytes = expected.toUtf8();
    const Substitution::ByteRuleList byteRules = utf8Rules(rules);
    QByteArray bytes = text.toUtf8();
    QVERIFY2(Substitution::apply(bytes, byteRules, expectedBytes.size()), "bytes: refused at their own size");
    QCOMPARE(bytes, expectedBytes);
    bytes = text.toUtf8();
    QVERIFY2(!Substitution::apply(bytes, byteRules, expectedBytes.size() - 1), "bytes: accepted beyond");

    const QByteArray input = text.toUtf8();
    // The pipelines write "\r\n" themselves, unlike Substitution::apply above, so their expected
    // output and limit are taken after widening.
    const QByteArray expectedLines =
        expectedBytes.count('\n') ? QByteArray(expectedBytes).replace("\n", "\r\n") : expectedBytes;
    // Blocks of 1 and 3 bytes split characters and keywords between blocks, while 4096 holds each
    // of these inputs whole.
    for (const int blockSize : {1, 3, 4096}) {
        ByteRulePipeline pipeline(byteRules, blockSize);
        QByteArray result;
        QVERIFY2(
            pipeline.run(input.constData(), input.size(), &result, expectedLines.size()),
            qPrintable(QStringLiteral("pipeline with blocks of %1: refused at its own size").arg(blockSize)));
        QCOMPARE(result, expectedLines);
        // The same pipeline object runs a second time, so nothing left from the first run may
        // affect it.
        QVERIFY2(!pipeline.run(input.constData(), input.size(), &result, expectedLines.size() - 1),
                 qPrintable(QStringLiteral("pipeline with blocks of %1: accepted beyond").arg(blockSize)));
    }

    // The same in GBK, on its bytes.
    const CodePageTable* gbk = CodePageTable::of(QTextCodec::codecForName("GBK"));
    QByteArray gbkInput;
    QByteArray gbkExpected;
    Substitution::ByteRuleList gbkRules;
    // Line ends are widened before encoding, to match what the GBK pipeline writes; encode()
    // returns false when the code page lacks a character.
    QVERIFY2(gbk->encode(text, &gbkInput) && gbk->encode(FileText::withCrLf(expected), &gbkExpected),
             "GBK has the characters");
    for (const Rule& each : rules) {
        Substitution::ByteRule gbkRule;
        QVERIFY2(gbk->encode(each.first, &gbkRule.keyword) && gbk->encode(each.second, &gbkRule.replacement),
                 "GBK has the rule's characters");
        gbkRules.append(gbkRule);
    }
    for (const int blockSize : {1, 3, 4096}) {
        // The limit now counts GBK bytes: the Chinese row comes to 12 here against 18 in UTF-8.
        CodePageRulePipeline pipeline(*gbk, gbkRules, blockSize);
        QByteArray result;
        QVERIFY2(pipeline.run(gbkInput.constData(), gbkInput.size(), &result, gbkExpected.size()),
                 qPrintable(QStringLiteral("GBK, blocks of %1: refused at its own size").arg(blockSize)));
        QCOMPARE(result, gbkExpected);
        QVERIFY2(!pipeline.run(gbkInput.constData(), gbkInput.size(), &result, gbkExpected.size() - 1),
                 qPrintable(QStringLiteral("GBK, blocks of %1: accepted beyond").arg(blockSize)));
    }
}

void TestSizeLimits::lineEndsCountAgainstTheLimit()
{
    QByteArray bytes;
    // A text well within the limit first shows that encode() widens line ends, which the next
    // check relies on.
    QCOMPARE(FileText::encode(QStringLiteral("a\nb"), QTextCodec::codecForName("UTF-8"), &bytes),
             FileText::Error::None);
    QCOMPARE(bytes, QByteArray("a\r\nb"));
    // A text of only line feeds doubles; at the text limit that no longer fits.
    const QString lineFeeds(int(SizeLimits::maxTextUnits / 2 + 1), QLatin1Char('\n'));
    // With a limit of 100 units, for example, 51 line feeds would fit as they stand but need 102
    // once widened. Encoding must report that instead of producing the bytes.
    QCOMPARE(FileText::encode(lineFeeds, QTextCodec::codecForName("UTF-8"), &bytes),
             FileText::Error::ResultTooLarge);
}

// Runs without a display, as nothing here needs a GUI application.
QTEST_GUILESS_MAIN(TestSizeLimits)
#include "tst_sizelimits.moc"
