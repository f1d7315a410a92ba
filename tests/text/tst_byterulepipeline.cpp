#include "byterulepipeline.h"
#include "utf8bytes.h"

#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(Substitution::ByteRuleList)

namespace {

Substitution::ByteRule rule(const char* keyword, const char* replacement)
{
    return {QByteArray(keyword), QByteArray(replacement)};
}

// The whole-text way: carriage returns dropped, each rule over the whole text, line feeds widened.
QByteArray wholeText(const QByteArray& text, const Substitution::ByteRuleList& rules)
{
    QByteArray lines = Utf8Bytes::withoutCarriageReturns(text);
    Substitution::apply(lines, rules);
    return Utf8Bytes::withCrLf(lines);
}

// The rules one after the other, each over the whole text from left to right by QByteArray::indexOf, which
// shares no code with the pipeline's search; the matches of each rule are counted into matches.
QByteArray ruleChain(QByteArray text, const Substitution::ByteRuleList& rules, QVector<int>* matches)
{
    for (const Substitution::ByteRule& rule : rules) {
        QByteArray replaced;
        int count = 0;
        int from = 0;
        for (int at = text.indexOf(rule.keyword); at >= 0; at = text.indexOf(rule.keyword, from)) {
            replaced += text.mid(from, at - from) + rule.replacement;
            from = at + rule.keyword.size();
            ++count;
        }
        text = replaced + text.mid(from);
        matches->append(count);
    }
    return text;
}

} // namespace

// The pipeline must give the whole-text way's bytes whatever the block size: matches that straddle a block
// border, keywords longer than a block, rules whose output forms the next rule's keyword across a border.
class TestByteRulePipeline : public QObject
{
    Q_OBJECT
private slots:
    void sameAsWholeText_data();
    void sameAsWholeText();
    void sameAsWholeTextOnRandomInput();
    void sameAsRuleChainWithBlocksOfEverySize_data();
    void sameAsRuleChainWithBlocksOfEverySize();
};

void TestByteRulePipeline::sameAsWholeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Substitution::ByteRuleList>("rules");

    QTest::newRow("no rules") << QByteArray("a\r\nb\rc\n") << Substitution::ByteRuleList{};
    QTest::newRow("empty text") << QByteArray() << Substitution::ByteRuleList{rule("a", "b")};
    QTest::newRow("chain") << QByteArray("ab\r\nab")
                           << Substitution::ByteRuleList{rule("a", "b"), rule("b", "c")};
    QTest::newRow("overlapping candidates")
        << QByteArray("aaaaaaa") << Substitution::ByteRuleList{rule("aa", "a")};
    QTest::newRow("growing") << QByteArray("aaa") << Substitution::ByteRuleList{rule("a", "aa")};
    QTest::newRow("keyword with line feed across crlf")
        << QByteArray("x\r\ny\r\nx\ny") << Substitution::ByteRuleList{rule("x\ny", "z")};
    QTest::newRow("rule puts carriage returns")
        << QByteArray("ab\r\nab") << Substitution::ByteRuleList{rule("a", "\r"), rule("\rb", "Z")};
    QTest::newRow("replacement with line feeds")
        << QByteArray("a,b,c") << Substitution::ByteRuleList{rule(",", "\n")};
    QTest::newRow("long keyword") << QByteArray("0123456789abcdef0123456789abcdef")
                                  << Substitution::ByteRuleList{rule("89abcdef0123", "-"), rule("-", "")};
    QTest::newRow("deletion forms a keyword")
        << QByteArray("axxb ab") << Substitution::ByteRuleList{rule("x", ""), rule("ab", "!")};
    QTest::newRow("chinese") << QByteArray("你好，世界\r\n你好世界")
                             << Substitution::ByteRuleList{rule("你好", "再见"), rule("世界", ""),
                                                           rule("见再", "x")};
    QTest::newRow("keyword at the very end")
        << QByteArray("abcabc") << Substitution::ByteRuleList{rule("bc", "X")};
    QTest::newRow("no match") << QByteArray("abc\r\n") << Substitution::ByteRuleList{rule("zzz", "y")};
}

void TestByteRulePipeline::sameAsWholeText()
{
    QFETCH(QByteArray, text);
    QFETCH(Substitution::ByteRuleList, rules);

    const QByteArray expected = wholeText(text, rules);
    for (const int blockSize : {1, 2, 3, 5, 8, 64, ByteRulePipeline::defaultBlockSize}) {
        ByteRulePipeline pipeline(rules, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual), "refused within the limit");
        QCOMPARE(actual, expected);
    }
}

void TestByteRulePipeline::sameAsWholeTextOnRandomInput()
{
    const QList<QByteArray> pieces{"a", "b", "\r", "\n", "\r\n", "你", "好", "😀"};
    QRandomGenerator random(20261216);
    auto randomText = [&](int maxPieces) {
        QByteArray text;
        for (int i = random.bounded(maxPieces + 1); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const QByteArray text = randomText(40);
        Substitution::ByteRuleList rules;
        for (int i = random.bounded(5); i > 0; --i) {
            QByteArray keyword = randomText(3);
            rules.append({keyword.isEmpty() ? QByteArray("a") : keyword, randomText(3)});
        }
        const int blockSize = random.bounded(1, 12);
        ByteRulePipeline pipeline(rules, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual) && actual == wholeText(text, rules),
                 qPrintable(QStringLiteral("round %1, block size %2").arg(round).arg(blockSize)));
    }
}

void TestByteRulePipeline::sameAsRuleChainWithBlocksOfEverySize_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("maxPieces");
    QTest::addColumn<int>("rounds");
    for (const int blockSize : {1, 2, 3, 7, 64})
        QTest::addRow("block size %d", blockSize) << blockSize << 60 << 1500;
    // Texts of several blocks, where the search runs sixteen bytes at a time.
    QTest::addRow("block size 64, long texts") << 64 << 400 << 300;
    QTest::addRow("default block size") << int(ByteRulePipeline::defaultBlockSize) << 4000 << 60;
}

// Rules over a small alphabet, so that replacements often make later keywords, join pieces where they are
// empty, and keywords overlap and nest: the text and every rule's match count as the rules applied one after
// the other to the whole text.
void TestByteRulePipeline::sameAsRuleChainWithBlocksOfEverySize()
{
    QFETCH(int, blockSize);
    QFETCH(int, maxPieces);
    QFETCH(int, rounds);
    const QList<QByteArray> pieces{"a",           "b", "a", "b", "\n", "\r\n", "\xC3\xA9" /* é */,
                                   "\xE4\xBD\xA0" /* 你 */};
    QRandomGenerator random(quint32(20261218 + blockSize + maxPieces));
    auto randomText = [&](int minPieces, int maxPieces) {
        QByteArray text;
        for (int i = random.bounded(minPieces, maxPieces + 1); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    for (int round = 0; round < rounds; ++round) {
        const QByteArray text = randomText(0, maxPieces);
        Substitution::ByteRuleList rules;
        for (int i = random.bounded(1, 8); i > 0; --i) {
            const QByteArray keyword = randomText(1, round % 3 ? 4 : 9);
            rules.append({keyword, randomText(0, 3)});
        }
        QVector<int> expectedMatches;
        const QByteArray lines = ruleChain(Utf8Bytes::withoutCarriageReturns(text), rules, &expectedMatches);
        ByteRulePipeline pipeline(rules, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual), "the result is small");
        const QString where = QStringLiteral("round %1").arg(round);
        QVERIFY2(actual == Utf8Bytes::withCrLf(lines), qPrintable(where));
        QVERIFY2(pipeline.matches() == expectedMatches, qPrintable(where));
    }
}

QTEST_GUILESS_MAIN(TestByteRulePipeline)
#include "tst_byterulepipeline.moc"
