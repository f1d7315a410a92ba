/*
 * Runs the same text and rules through a pipeline that works block by block and through a slower
 * reference that takes the whole text at once, then compares bytes and, in two of the tests, the
 * match count of each rule. One reference is Substitution::apply; the other, ruleChain, needs no
 * more than QByteArray::indexOf. Fixed rows are tried at several block sizes, while random cases
 * come from generators with fixed seeds, so a failing round can be repeated. A further test pins
 * how rules are grouped into stages, since rules that share a stage must still act as if applied
 * one after the other.
 */
#include "byterulepipeline.h"
#include "utf8bytes.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

// Lets QTest::addColumn and QFETCH carry a rule list in a data table. The macro must stand at
// global scope and before the first use of the type.
Q_DECLARE_METATYPE(Substitution::ByteRuleList)

namespace {

Substitution::ByteRule rule(const char* keyword, const char* replacement)
{
    return {QByteArray(keyword), QByteArray(replacement)};
}

// For replacements that are computed, such as a run of 3000 equal bytes. A string literal still
// picks the overload above, being the closer match.
Substitution::ByteRule rule(const char* keyword, const QByteArray& replacement)
{
    return {QByteArray(keyword), replacement};
}

// Gives the stage sizes in a form fit for a failure message: {1, 10, 5} becomes "1 10 5".
QString toString(const QVector<int>& sizes)
{
    QStringList numbers;
    for (const int size : sizes)
        numbers.append(QString::number(size));
    return numbers.join(QLatin1Char(' '));
}

// How many stages of more than one rule the rules make.
int stagesOfSeveralRules(const Substitution::ByteRuleList& rules)
{
    const QVector<int> sizes = ByteRulePipeline::rulesPerStage(rules);
    // For the sizes {2, 1} this is 1. The random test sums it up to prove that joint stages really
    // were exercised.
    return int(std::count_if(sizes.begin(), sizes.end(), [](int size) { return size > 1; }));
}

// The whole-text way: carriage returns dropped, each rule over the whole text, line feeds widened.
QByteArray wholeText(const QByteArray& text, const Substitution::ByteRuleList& rules)
{
    // The order matters: the rules see bare line feeds, so a keyword "x\ny" also matches where the
    // text has "x\r\ny", and a carriage return that a rule puts in is still there for the next
    // rule.
    QByteArray lines = Utf8Bytes::withoutCarriageReturns(text);
    Substitution::apply(lines, rules);
    return Utf8Bytes::withCrLf(lines);
}

// The rules one after the other, each over the whole text from left to right by QByteArray::indexOf, which
// shares no code with the pipeline's search; the matches of each rule are counted into matches.
QByteArray ruleChain(QByteArray text, const Substitution::ByteRuleList& rules, QVector<int>* matches)
{
    for (const Substitution::ByteRule& rule : rules) {
        // With ab to X on "abcab": the match at 0 gives "X" and moves from to 2, the match at 3
        // adds "cX" and moves it to 5, and the empty rest ends the text as "XcX" with a count of
        // 2.
        QByteArray replaced;
        int count = 0;
        int from = 0;
        // The search goes on behind the keyword in the text as it was before this rule, so a rule
        // does not see its own output. Keywords must not be empty: from would stand still and the
        // loop would not end.
        for (int at = text.indexOf(rule.keyword); at >= 0; at = text.indexOf(rule.keyword, from)) {
            replaced += text.mid(from, at - from) + rule.replacement;
            from = at + rule.keyword.size();
            ++count;
        }
        // The next rule works on this result, so it also finds keywords that earlier replacements
        // made.
        text = replaced + text.mid(from);
        // A rule without a match adds a 0, which keeps the counts in rule order, one for each
        // rule. The caller passes an empty vector.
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
    // Qt Test calls the slot ending in _data first to fill the table, then the slot of the same
    // name once for each row. The two names must stay in step.
    void rulesPerStage_data();
    void rulesPerStage();
    void sameAsWholeText_data();
    void sameAsWholeText();
    // Has no table, so it runs once and loops over its rounds itself.
    void sameAsWholeTextOnRandomInput();
    void sameAsRuleChainWithBlocksOfEverySize_data();
    void sameAsRuleChainWithBlocksOfEverySize();
};

void TestByteRulePipeline::rulesPerStage_data()
{
    // A row gives the rules in their order and the expected number of rules in each stage. The
    // sizes add up to the number of rules, as each rule belongs to one stage.
    QTest::addColumn<Substitution::ByteRuleList>("rules");
    QTest::addColumn<QVector<int>>("sizes");

    QTest::newRow("none") << Substitution::ByteRuleList{} << QVector<int>{};
    QTest::newRow("one") << Substitution::ByteRuleList{rule("ab", "x")} << QVector<int>{1};
    QTest::newRow("apart") << Substitution::ByteRuleList{rule("ab", "x"), rule("cd", "y")} << QVector<int>{2};
    // In "abc" both keywords want the b. The first rule must get it, leaving "xc".
    QTest::newRow("end of the first starts the second")
        << Substitution::ByteRuleList{rule("ab", "x"), rule("bc", "y")} << QVector<int>{1, 1};
    // In "abc" a search from the left meets ab first, but the rule for bc comes first and must
    // win: "ax".
    QTest::newRow("end of the second starts the first")
        << Substitution::ByteRuleList{rule("bc", "x"), rule("ab", "y")} << QVector<int>{1, 1};
    // On "abc" the first rule gives "axc", so the second must not match, although its keyword
    // starts further left.
    QTest::newRow("first inside the second")
        << Substitution::ByteRuleList{rule("b", "x"), rule("abc", "y")} << QVector<int>{1, 1};
    QTest::newRow("second inside the first")
        << Substitution::ByteRuleList{rule("abc", "x"), rule("b", "y")} << QVector<int>{1, 1};
    // The first rule uses up each ab, so the second must count none.
    QTest::newRow("same keyword") << Substitution::ByteRuleList{rule("ab", "x"), rule("ab", "y")}
                                  << QVector<int>{1, 1};
    // "xe" becomes "cde" and then "cy": the second match lies half in the first rule's output and
    // half in the text behind it.
    QTest::newRow("replacement ends with the keyword's start")
        << Substitution::ByteRuleList{rule("x", "cd"), rule("de", "y")} << QVector<int>{1, 1};
    // The mirror case: "cx" becomes "cab" and then "yb".
    QTest::newRow("replacement starts with the keyword's end")
        << Substitution::ByteRuleList{rule("x", "ab"), rule("ca", "y")} << QVector<int>{1, 1};
    // "x" becomes "abc" and then "ayc": the second match lies wholly within the first rule's
    // output.
    QTest::newRow("replacement holds the keyword")
        << Substitution::ByteRuleList{rule("x", "abc"), rule("b", "y")} << QVector<int>{1, 1};
    // "axc" becomes "abc" and then "y": the output is the middle of the second match.
    QTest::newRow("keyword holds the replacement")
        << Substitution::ByteRuleList{rule("x", "b"), rule("abc", "y")} << QVector<int>{1, 1};
    QTest::newRow("replacement apart from the keyword")
        << Substitution::ByteRuleList{rule("x", "pq"), rule("ab", "y")} << QVector<int>{2};
    // The ab that the second rule makes comes too late for the first one, so "cd" ends as "ab" in
    // either case and the two may share a stage.
    QTest::newRow("later replacement makes an earlier keyword")
        << Substitution::ByteRuleList{rule("ab", "x"), rule("cd", "ab")} << QVector<int>{2};
    QTest::newRow("deletion before a keyword of two bytes")
        << Substitution::ByteRuleList{rule("x", ""), rule("ab", "y")} << QVector<int>{1, 1};
    QTest::newRow("deletion before a keyword of one byte")
        << Substitution::ByteRuleList{rule("x", ""), rule("a", "y")} << QVector<int>{2};
    QTest::newRow("deletion last") << Substitution::ByteRuleList{rule("ab", "x"), rule("cd", "")}
                                   << QVector<int>{2};
    // A rule has to get along with all rules of the stage, not just with the one before it: bx
    // goes with cd but shares its b with ab.
    QTest::newRow("third overlaps the first")
        << Substitution::ByteRuleList{rule("ab", "x"), rule("cd", "y"), rule("bx", "z")}
        << QVector<int>{2, 1};
    // "abz" becomes "xyz" and then "xw", so the third rule needs the first one's output finished.
    QTest::newRow("third made by the first's replacement")
        << Substitution::ByteRuleList{rule("ab", "xy"), rule("cd", "e"), rule("yz", "w")}
        << QVector<int>{2, 1};
    // Stages go by bytes, not characters: BD is the middle byte of 你 (E4 BD A0) and the last of 好
    // (E5 A5 BD).
    QTest::newRow("characters sharing bytes")
        << Substitution::ByteRuleList{rule("你", "x"), rule("好", "y"), rule("\xBD", "z")}
        << QVector<int>{2, 1};
    // The benchmark's rules: ALPHA-REPLACED makes ALPHA; omega is deleted; alpha shares its a with beta,
    // delta, zeta and kappa; 的 lies in 不存在的词; 中文 shares 文 with 文件.
    QTest::newRow("benchmark") << Substitution::ByteRuleList{rule("alpha", "ALPHA-REPLACED"),
                                                             rule("beta", "b"),
                                                             rule("文件", "文档"),
                                                             rule("替换", "替换完成了"),
                                                             rule("delta", "Δ"),
                                                             rule("数据", "data"),
                                                             rule("neverfound1", "x"),
                                                             rule("从未出现", "永不"),
                                                             rule("zeta", "zeta-zeta-zeta"),
                                                             rule("测试", "检验"),
                                                             rule("omega", ""),
                                                             rule("的", "之"),
                                                             rule("quick", "slow"),
                                                             rule("ABSENT_KEYWORD", "z"),
                                                             rule("中文", "汉语"),
                                                             rule("lorem", "ipsum dolor"),
                                                             rule("不存在的词", ""),
                                                             rule("kappa", "KAPPA"),
                                                             rule("程序", "应用程序"),
                                                             rule("ALPHA", "Alpha")}
                               << QVector<int>{1, 10, 5, 1, 2, 1};
}

// Which rules share a stage, against the reasons rules must not.
void TestByteRulePipeline::rulesPerStage()
{
    QFETCH(Substitution::ByteRuleList, rules);
    QFETCH(QVector<int>, sizes);

    const QVector<int> actual = ByteRulePipeline::rulesPerStage(rules);
    // A failure reads like "2 instead of 1 1", with the actual sizes first.
    QVERIFY2(actual == sizes,
             qPrintable(toString(actual) + QStringLiteral(" instead of ") + toString(sizes)));
}

void TestByteRulePipeline::sameAsWholeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Substitution::ByteRuleList>("rules");

    // Even without rules the line ends change: the lone carriage return goes and each line feed
    // widens, giving "a\r\nbc\r\n".
    QTest::newRow("no rules") << QByteArray("a\r\nb\rc\n") << Substitution::ByteRuleList{};
    QTest::newRow("empty text") << QByteArray() << Substitution::ByteRuleList{rule("a", "b")};
    // Each "ab" becomes "bb" and then "cc". The first rule counts 2 matches, the second 4, two of
    // them on b's made by the first.
    QTest::newRow("chain") << QByteArray("ab\r\nab")
                           << Substitution::ByteRuleList{rule("a", "b"), rule("b", "c")};
    // Matches at 0, 2 and 4 leave the seventh a over, so the result is "aaaa" with a count of 3.
    // Starting a match inside the previous one would give more.
    QTest::newRow("overlapping candidates")
        << QByteArray("aaaaaaa") << Substitution::ByteRuleList{rule("aa", "a")};
    // Three matches give six a's; the new ones are not searched again by the same rule.
    QTest::newRow("growing") << QByteArray("aaa") << Substitution::ByteRuleList{rule("a", "aa")};
    // Both spellings of the line end match, and the line feed between the two matches widens:
    // "z\r\nz".
    QTest::newRow("keyword with line feed across crlf")
        << QByteArray("x\r\ny\r\nx\ny") << Substitution::ByteRuleList{rule("x\ny", "z")};
    // The first rule gives "\rb\n\rb". Dropping carriage returns after the rules instead of before
    // them would lose both matches of the second.
    QTest::newRow("rule puts carriage returns")
        << QByteArray("ab\r\nab") << Substitution::ByteRuleList{rule("a", "\r"), rule("\rb", "Z")};
    QTest::newRow("replacement with line feeds")
        << QByteArray("a,b,c") << Substitution::ByteRuleList{rule(",", "\n")};
    // The twelve-byte keyword is longer than most block sizes tried, and its match covers bytes 8
    // to 19. A second candidate starts at 24 and breaks off with the text after eight bytes.
    QTest::newRow("long keyword") << QByteArray("0123456789abcdef0123456789abcdef")
                                  << Substitution::ByteRuleList{rule("89abcdef0123", "-"), rule("-", "")};
    QTest::newRow("deletion forms a keyword")
        << QByteArray("axxb ab") << Substitution::ByteRuleList{rule("x", ""), rule("ab", "!")};
    QTest::newRow("chinese") << QByteArray("你好，世界\r\n你好世界")
                             << Substitution::ByteRuleList{rule("你好", "再见"), rule("世界", ""),
                                                           rule("见再", "x")};
    // The last match ends with the text, so it must be found although no further byte arrives to
    // push it out.
    QTest::newRow("keyword at the very end")
        << QByteArray("abcabc") << Substitution::ByteRuleList{rule("bc", "X")};
    QTest::newRow("no match") << QByteArray("abc\r\n") << Substitution::ByteRuleList{rule("zzz", "y")};
    // Rules that share a stage, and rules just different enough not to.
    QTest::newRow("one stage, matches side by side")
        << QByteArray("abcdabXcdab") << Substitution::ByteRuleList{rule("ab", "X"), rule("cd", "YYY")};
    // Gives "0+~-+~bcdef": the matches lie end to end, and the last bcdef lacks its 0 because the
    // text is over.
    QTest::newRow("one stage, long keywords across blocks")
        << QByteArray("0123456789abcdef0123456789abcdef")
        << Substitution::ByteRuleList{rule("3456789a", "~"), rule("bcdef0", "-"), rule("12", "+")};
    // The first rule takes all three ab, leaving "1c1c1", so the counts are 3 and 0.
    QTest::newRow("overlapping by a byte")
        << QByteArray("abcabcab") << Substitution::ByteRuleList{rule("ab", "1"), rule("bc", "2")};
    // Gives "xa1cx1x" with the counts 2 and 0. The next row has the same rules in the other order
    // and gives "x2x1x".
    QTest::newRow("one inside the other")
        << QByteArray("xabcxbx") << Substitution::ByteRuleList{rule("b", "1"), rule("abc", "2")};
    QTest::newRow("one around the other")
        << QByteArray("xabcxbx") << Substitution::ByteRuleList{rule("abc", "2"), rule("b", "1")};
    QTest::newRow("replacement makes a keyword with what follows")
        << QByteArray("xe xe") << Substitution::ByteRuleList{rule("x", "cd"), rule("de", "Z")};
    QTest::newRow("replacement makes a keyword with what precedes")
        << QByteArray("cx cx") << Substitution::ByteRuleList{rule("x", "ab"), rule("ca", "Z")};
    QTest::newRow("deletion joins a keyword")
        << QByteArray("axb axxb") << Substitution::ByteRuleList{rule("x", ""), rule("ab", "Z")};
    QTest::newRow("deletion, one-byte keyword in the same stage")
        << QByteArray("axb axxba") << Substitution::ByteRuleList{rule("x", ""), rule("a", "Z")};
    // Three a's and three b's turn 8 bytes into 3 * 3000 + 3 * 5000 + 2 = 24002, far more output
    // than input even for one block.
    QTest::newRow("one stage, output grows in portions")
        << QByteArray("ab\r\nbaab")
        << Substitution::ByteRuleList{rule("a", QByteArray(3000, 'x')), rule("b", QByteArray(5000, 'y'))};
    QTest::newRow("one stage, chinese")
        << QByteArray("中文件的中文的件")
        << Substitution::ByteRuleList{rule("中", "汉"), rule("的", ""), rule("件", "文件")};
}

void TestByteRulePipeline::sameAsWholeText()
{
    QFETCH(QByteArray, text);
    QFETCH(Substitution::ByteRuleList, rules);

    // The same steps as in wholeText, spelled out because the match counts are needed too. They do
    // not depend on the block size, so once for each row is enough.
    QByteArray lines = Utf8Bytes::withoutCarriageReturns(text);
    QVector<int> expectedMatches;
    Substitution::apply(lines, rules, &expectedMatches);
    const QByteArray expected = Utf8Bytes::withCrLf(lines);
    // Size 1 puts a border between any two bytes; at 64 the text of each row fits into a single
    // block.
    for (const int blockSize : {1, 2, 3, 5, 7, 8, 64, ByteRulePipeline::defaultBlockSize}) {
        ByteRulePipeline pipeline(rules, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual), "refused within the limit");
        QCOMPARE(actual, expected);
        // Equal bytes do not prove equal counts, for instance when a replacement equals its
        // keyword.
        QCOMPARE(pipeline.matches(), expectedMatches);
    }
}

void TestByteRulePipeline::sameAsWholeTextOnRandomInput()
{
    // Whole characters of one, three and four bytes, and line ends in parts and in one piece. A
    // keyword holding a carriage return can match only what an earlier rule put in.
    const QList<QByteArray> pieces{"a", "b", "\r", "\n", "\r\n", "你", "好", "😀"};
    // The fixed seed makes the round number in a failure message enough to find the case again.
    // Adding or removing a draw changes all later rounds.
    QRandomGenerator random(20261216);
    auto randomText = [&](int maxPieces) {
        QByteArray text;
        // The upper bound of bounded() is exclusive, hence the + 1; 0 pieces, an empty text, can
        // come up as well.
        for (int i = random.bounded(maxPieces + 1); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const QByteArray text = randomText(40);
        Substitution::ByteRuleList rules;
        for (int i = random.bounded(5); i > 0; --i) {
            QByteArray keyword = randomText(3);
            // A keyword needs at least one byte, so an empty draw is replaced. The replacement may
            // stay empty.
            rules.append({keyword.isEmpty() ? QByteArray("a") : keyword, randomText(3)});
        }
        // From 1 to 11 bytes, so borders often fall inside characters and keywords.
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
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("sharedStages");
    // Few pieces: replacements often make later keywords, join pieces where they are empty, and keywords
    // overlap and nest. More pieces: most rules share a stage with others, some just fail to.
    const QByteArrayList few{"a", "b", "a", "b", "\n", "\r\n", "\xC3\xA9" /* é */, "\xE4\xBD\xA0" /* 你 */};
    // Ten pieces drawn evenly, while the list above names a and b twice so that half of its draws
    // are one of them.
    const QByteArrayList more{
        "a",           "b", "c", "d", "e", "\n", "\r\n", "\xC3\xA9" /* é */, "\xE4\xBD\xA0" /* 你 */,
        "\xE5\xA5\xBD" /* 好 */};
    for (const int blockSize : {1, 2, 3, 7, 64}) {
        QTest::addRow("block size %d", blockSize) << blockSize << 60 << 1500 << few << false;
        QTest::addRow("block size %d, shared stages", blockSize) << blockSize << 60 << 1500 << more << true;
    }
    // Texts of several blocks, where the search runs sixteen bytes at a time.
    QTest::addRow("block size 64, long texts") << 64 << 400 << 300 << few << false;
    QTest::addRow("block size 64, long texts, shared stages") << 64 << 400 << 300 << more << true;
    // The cast gives the value exactly the column's type, which QTest checks when a row is filled.
    QTest::addRow("default block size")
        << int(ByteRulePipeline::defaultBlockSize) << 4000 << 60 << few << false;
    QTest::addRow("default block size, shared stages")
        << int(ByteRulePipeline::defaultBlockSize) << 4000 << 60 << more << true;
}

// Random rules over a small alphabet: the text and every rule's match count as the rules applied one after
// the other to the whole text.
void TestByteRulePipeline::sameAsRuleChainWithBlocksOfEverySize()
{
    QFETCH(int, blockSize);
    QFETCH(int, maxPieces);
    QFETCH(int, rounds);
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, sharedStages);
    // The seed comes from the row itself, so a row run alone sees the same cases: block size 1
    // with the few pieces gives 20261218 + 1 + 60 + 8 = 20261287.
    QRandomGenerator random(quint32(20261218 + blockSize + maxPieces + pieces.size()));
    auto randomText = [&](int minPieces, int maxPieces) {
        QByteArray text;
        // Both bounds are inclusive here; a minimum of 1 is what keeps the keywords from being
        // empty, as ruleChain requires.
        for (int i = random.bounded(minPieces, maxPieces + 1); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    // Counts stages, not rounds, so one round can add several. With 1500 rounds the check at the
    // end asks for 750 in a row with shared stages and for 375 in the others.
    int severalRules = 0;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray text = randomText(0, maxPieces);
        Substitution::ByteRuleList rules;
        for (int i = random.bounded(1, 8); i > 0; --i) {
            // Every third round allows keywords of up to nine pieces, longer than the small
            // blocks. The other rounds keep them short, so that they turn up in the text more
            // often.
            const QByteArray keyword = randomText(1, round % 3 ? (sharedStages ? 3 : 4) : 9);
            rules.append({keyword, randomText(0, 3)});
        }
        severalRules += stagesOfSeveralRules(rules);
        QVector<int> expectedMatches;
        // The result still has bare line feeds; they are widened in the comparison below, after
        // all rules.
        const QByteArray lines = ruleChain(Utf8Bytes::withoutCarriageReturns(text), rules, &expectedMatches);
        ByteRulePipeline pipeline(rules, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual), "the result is small");
        const QString where = QStringLiteral("round %1").arg(round);
        QVERIFY2(actual == Utf8Bytes::withCrLf(lines), qPrintable(where));
        QVERIFY2(pipeline.matches() == expectedMatches, qPrintable(where));
    }
    // Not only stages of one rule were compared.
    QVERIFY2(severalRules >= rounds / (sharedStages ? 2 : 4), qPrintable(QString::number(severalRules)));
}

// Runs on QCoreApplication, so no display is needed. The .moc file is included below because the
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestByteRulePipeline)
#include "tst_byterulepipeline.moc"
