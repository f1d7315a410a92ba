#include "substitution.h"

#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(RuleList)

namespace {

// The reference: the rules as a plain chain of QString::replace calls.
QString chainOfReplace(QString text, const RuleList& rules)
{
    for (const Rule& rule : rules)
        text = text.replace(rule.first, rule.second, Qt::CaseSensitive);
    return text;
}

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

} // namespace

class TestSubstitution : public QObject
{
    Q_OBJECT
private slots:
    void apply_data();
    void apply();
    void byteRulesRefused_data();
    void byteRulesRefused();
    void byteRulesLeaveOutNoOps();
    void bytesMatchTextOnRandomInput();
    void unmatchedKeywordCopiesNothing();
};

void TestSubstitution::apply_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<QString>("expected");

    auto row = [](const char* name, const char* text, RuleList rules, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(text) << rules << QString::fromUtf8(expected);
    };
    row("chain a>b then b>c", "ab", {rule("a", "b"), rule("b", "c")}, "cc");
    row("chain b>c then a>b", "ab", {rule("b", "c"), rule("a", "b")}, "bc");
    row("case sensitive", "a", {rule("A", "x")}, "a");
    row("no overlap", "aaaa", {rule("aa", "a")}, "aa");
    row("inserted text not searched again", "aaa", {rule("a", "aa")}, "aaaaaa");
    row("empty replacement deletes", "xaxbx", {rule("x", "")}, "ab");
    row("empty keyword inserts everywhere", "ab", {rule("", "x")}, "xaxbx");
    row("empty keyword on empty text", "", {rule("", "x")}, "x");
    row("empty keyword and replacement", "ab", {rule("", "")}, "ab");
    row("no rules", "ab", {}, "ab");
    row("keyword equals replacement", "abab", {rule("ab", "ab")}, "abab");
    row("line feed in keyword", "x\ny\nz", {rule("x\ny", "joined")}, "joined\nz");
    row("line feed in replacement", "a b", {rule(" ", "\n")}, "a\nb");
    row("chinese", "你好，世界。你好！", {rule("你好", "再见"), rule("再见！", "!")}, "再见，世界。!");
    row("supplementary plane", "a😀b😀", {rule("😀", "☺")}, "a☺b☺");
    row("no match", "abc", {rule("zz", "y")}, "abc");
    row("keyword longer than text", "ab", {rule("abc", "y")}, "ab");
    row("whole text", "abc", {rule("abc", "")}, "");
}

void TestSubstitution::apply()
{
    QFETCH(QString, text);
    QFETCH(RuleList, rules);
    QFETCH(QString, expected);

    QCOMPARE(chainOfReplace(text, rules), expected);
    QString result = text;
    Substitution::apply(result, rules);
    QCOMPARE(result, expected);

    Substitution::ByteRuleList byteRules;
    if (Substitution::toUtf8Rules(rules, &byteRules)) {
        QByteArray bytes = text.toUtf8();
        Substitution::apply(bytes, byteRules);
        QCOMPARE(QString::fromUtf8(bytes), expected);
    }
}

void TestSubstitution::byteRulesRefused_data()
{
    QTest::addColumn<RuleList>("rules");

    QTest::newRow("empty keyword") << RuleList{rule("a", "b"), rule("", "x")};
    QTest::newRow("lone surrogate in keyword") << RuleList{{QString(QChar(0xD83D)), QStringLiteral("x")}};
    QTest::newRow("lone surrogate in replacement") << RuleList{{QStringLiteral("x"), QString(QChar(0xDE00))}};
}

void TestSubstitution::byteRulesRefused()
{
    QFETCH(RuleList, rules);
    Substitution::ByteRuleList byteRules;
    QVERIFY2(!Substitution::toUtf8Rules(rules, &byteRules), "rules that differ on bytes were accepted");
}

void TestSubstitution::byteRulesLeaveOutNoOps()
{
    Substitution::ByteRuleList byteRules;
    QVERIFY(Substitution::toUtf8Rules({rule("", ""), rule("a", "a"), rule("a", "b")}, &byteRules));
    QCOMPARE(byteRules.size(), 1);
    QCOMPARE(byteRules.first().keyword, QByteArray("a"));
    QCOMPARE(byteRules.first().replacement, QByteArray("b"));
}

// Short texts over a tiny alphabet with multi-byte characters give many matches, adjacent matches and
// partial matches of multi-byte sequences.
void TestSubstitution::bytesMatchTextOnRandomInput()
{
    const QString alphabet = QString::fromUtf8("ab\n你😀");
    QRandomGenerator random(20240611);
    auto randomText = [&](int maxLength) {
        QString text;
        const int length = random.bounded(maxLength + 1);
        for (int i = 0; i < length; ++i) {
            const int at = random.bounded(alphabet.size());
            text +=
                alphabet.at(at).isSurrogate() ? alphabet.mid(alphabet.size() - 2) : QString(alphabet.at(at));
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(40);
        RuleList rules;
        const int ruleCount = random.bounded(1, 4);
        for (int i = 0; i < ruleCount; ++i) {
            QString keyword = randomText(3);
            if (keyword.isEmpty())
                keyword = QStringLiteral("a");
            rules.append({keyword, randomText(4)});
        }
        Substitution::ByteRuleList byteRules;
        QVERIFY(Substitution::toUtf8Rules(rules, &byteRules));
        QByteArray bytes = text.toUtf8();
        Substitution::apply(bytes, byteRules);
        QCOMPARE(QString::fromUtf8(bytes), chainOfReplace(text, rules));
    }
}

void TestSubstitution::unmatchedKeywordCopiesNothing()
{
    QByteArray text("some text without the keyword");
    const char* before = text.constData();
    Substitution::replaceAll(text, "absent", "x");
    QVERIFY2(text.constData() == before, "the text was copied though nothing matched");
}

QTEST_GUILESS_MAIN(TestSubstitution)
#include "tst_substitution.moc"
