/*
 * Checks Substitution against a chain of QString::replace calls, both on QString and on UTF-8
 * bytes. Fixed rows and random texts go through Substitution::apply, and result and match counts
 * must equal the chain's. For bytes the rules are first converted by toUtf8Rules, which may refuse
 * them; bytes are compared only where it accepts. The random generators have fixed seeds, so a
 * failing row comes back in the next run.
 */
#include "randombytes.h"
#include "substitution.h"

#include <QRandomGenerator>
#include <QTest>

// Lets a rule list be a table column, for addColumn and QFETCH alike.
Q_DECLARE_METATYPE(RuleList)

namespace {

// The reference: the rules as a plain chain of QString::replace calls.
QString chainOfReplace(QString text, const RuleList& rules)
{
    for (const Rule& rule : rules)
        text = text.replace(rule.first, rule.second, Qt::CaseSensitive);
    return text;
}

// How often QString::replace replaces the keyword: from the start, each search after the match before.
int occurrences(const QString& text, const QString& keyword)
{
    // An empty keyword matches before every code unit and at the end: "ab" has 3 places and
    // "xaxbx" comes out. The early return is also needed because the loop below would stay at the
    // same position for ever.
    if (keyword.isEmpty())
        return text.size() + 1;
    int count = 0;
    // Going on after the whole match keeps matches from overlapping: "aa" in "aaaa" is found at 0
    // and 2, so twice and not three times.
    for (int at = text.indexOf(keyword); at >= 0; at = text.indexOf(keyword, at + keyword.size()))
        ++count;
    return count;
}

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

// Text over a tiny alphabet, so that keywords drawn from it turn up often, adjacent and overlapping: ASCII,
// a line feed, a Chinese character, a surrogate pair and, with lone, the pair's halves on their own.
QString randomText(QRandomGenerator& random, int length, bool lone = false)
{
    // Each letter drawn picks one piece below. length counts letters, not code units: a 'y' adds
    // two units, so the text may be up to twice as long. 'h' and 'l' are drawn only with lone, and
    // an 'h' right before an 'l' makes a whole pair again.
    const QByteArray letters = randomBytes(random, lone ? "ab\nxyhl" : "ab\nxy", length);
    QString text;
    for (const char letter : letters) {
        switch (letter) {
        case 'x':
            text += QString::fromUtf8("你");
            break;
        case 'y':
            text += QString::fromUtf8("😀");
            break;
        case 'h':
            text += QChar(0xD83D);
            break;
        case 'l':
            text += QChar(0xDE00);
            break;
        default:
            text += QLatin1Char(letter);
        }
    }
    return text;
}

} // namespace

// Each slot is a test, and those ending in _data only fill the table for the slot named before the
// suffix.
class TestSubstitution : public QObject
{
    Q_OBJECT
private slots:
    void apply_data();
    void apply();
    void textMatchesChainOfReplace_data();
    void textMatchesChainOfReplace();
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
    // The order of the rules decides: here "ab" becomes "bb" and then "cc", while in the next row
    // it becomes "ac" and then "bc".
    row("chain a>b then b>c", "ab", {rule("a", "b"), rule("b", "c")}, "cc");
    row("chain b>c then a>b", "ab", {rule("b", "c"), rule("a", "b")}, "bc");
    row("case sensitive", "a", {rule("A", "x")}, "a");
    row("no overlap", "aaaa", {rule("aa", "a")}, "aa");
    // Were inserted text searched again, this rule would never come to an end.
    row("inserted text not searched again", "aaa", {rule("a", "aa")}, "aaaaaa");
    row("empty replacement deletes", "xaxbx", {rule("x", "")}, "ab");
    row("empty keyword inserts everywhere", "ab", {rule("", "x")}, "xaxbx");
    row("empty keyword on empty text", "", {rule("", "x")}, "x");
    row("empty keyword and replacement", "ab", {rule("", "")}, "ab");
    row("no rules", "ab", {}, "ab");
    row("keyword equals replacement", "abab", {rule("ab", "ab")}, "abab");
    row("line feed in keyword", "x\ny\nz", {rule("x\ny", "joined")}, "joined\nz");
    row("line feed in replacement", "a b", {rule(" ", "\n")}, "a\nb");
    // The second keyword exists only after the first rule has run, and only at the second
    // greeting, as the first is followed by a comma.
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

    // Holds the reference itself to the results written by hand, since the other tests rely on it.
    QCOMPARE(chainOfReplace(text, rules), expected);
    QString result = text;
    Substitution::apply(result, rules);
    QCOMPARE(result, expected);

    Substitution::ByteRuleList byteRules;
    // Rows whose rules are refused for bytes, such as an empty keyword with a replacement, are
    // checked on text alone.
    if (Substitution::toUtf8Rules(rules, &byteRules)) {
        QByteArray bytes = text.toUtf8();
        Substitution::apply(bytes, byteRules);
        QCOMPARE(QString::fromUtf8(bytes), expected);
    }
}

void TestSubstitution::textMatchesChainOfReplace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<RuleList>("rules");

    // Long enough for many stretches of the vector search, with matches in each.
    const QString lines = QString::fromUtf8("abc xabcabc 你好😀 abcab\n").repeated(400);
    const QString highSurrogate(QChar(0xD83D));
    const QString lowSurrogate(QChar(0xDE00));
    auto row = [](const char* name, const QString& text, const RuleList& rules) {
        QTest::newRow(name) << text << rules;
    };
    auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
    row("lengthening", lines, {rule("abc", "abcabcabc")});
    row("shortening", lines, {rule("abc", "x")});
    row("empty replacement", lines, {rule("abc", "")});
    row("same length", lines, {rule("abc", "xyz")});
    row("keyword equals replacement", lines, {rule("abc", "abc")});
    row("one code unit", lines, {rule("a", "AA"), rule("\n", "\r\n")});
    row("adjacent matches", text("abc").repeated(3000), {rule("abc", "abcd")});
    row("overlapping candidates, even", text("a").repeated(4000), {rule("aa", "b")});
    // The odd count leaves one "a" over: 2000 matches give 6000 characters, and the last "a" stays
    // as it is.
    row("overlapping candidates, odd", text("a").repeated(4001), {rule("aa", "aaa")});
    // Each match uses up the "a" the next candidate would start with, so only every second one
    // counts: 1000 matches, and the result is "Xb" 1000 times and then "a".
    row("overlapping keyword", text("ab").repeated(2000) + text("a"), {rule("aba", "X")});
    row("match at start and end", text("abc middle abc"), {rule("abc", "[abc]")});
    row("whole text", text("abc"), {rule("abc", "")});
    row("keyword longer than text", text("ab"), {rule("abc", "x")});
    row("empty text", text(""), {rule("abc", "x")});
    // Places are counted in code units, so a dash also goes between the two halves of the emoji: 4
    // units, 5 dashes.
    row("empty keyword", text("ab😀"), {rule("", "-")});
    row("empty keyword, long text", lines, {rule("", "--")});
    row("empty keyword on empty text", text(""), {rule("", "x")});
    row("empty keyword on null text", QString(), {rule("", "x")});
    row("empty keyword and replacement", lines, {rule("", "")});
    row("surrogate pairs", lines, {rule("😀", "☺"), rule("☺", "😀😀")});
    row("lone high surrogate splits pairs", lines, {{highSurrogate, text("x")}});
    // The first rule turns "abc" into "a", a lone low half and "c"; the second finds that half
    // together with "c" and leaves "aC".
    row("lone low surrogate put in", lines,
        {{text("b"), lowSurrogate}, {lowSurrogate + text("c"), text("C")}});
    // The keyword's bytes "a\0b\0" stand across these code units, at odd byte offsets: no match.
    row("keyword bytes across code units", text("愀戀一").repeated(700), {rule("ab", "x")});
    RuleList chain;
    // Keywords are the digits 0 to 6 in turn, and the replacements bring in digits for later
    // rules. A "0" becomes "3ab" at i = 0, "6abab" at i = 3 and "9ababab" at i = 6, where it rests
    // because 9 is no keyword.
    for (int i = 0; i < 60; ++i)
        chain.append({QString::number(i % 7), QString::number((i + 3) % 11) + QStringLiteral("ab")});
    row("many rules, each on the one before", lines + text("0123456789").repeated(300), chain);

    QRandomGenerator random(20250321);
    for (int i = 0; i < 60; ++i) {
        // Every third round also draws lone halves of pairs. Keywords have 0 to 3 pieces, so empty
        // ones turn up too.
        const bool lone = i % 3 == 0;
        RuleList rules;
        const int ruleCount = random.bounded(1, 9);
        for (int r = 0; r < ruleCount; ++r)
            rules.append({randomText(random, random.bounded(0, 4), lone),
                          randomText(random, random.bounded(0, 6), lone)});
        QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i)))
            << randomText(random, random.bounded(0, 3000), lone) << rules;
    }
}

// Every rule's result and count exactly as QString::replace gives them, also where its text and count are
// made another way.
void TestSubstitution::textMatchesChainOfReplace()
{
    QFETCH(QString, text);
    QFETCH(RuleList, rules);

    QVector<int> expectedMatches;
    QString expected = text;
    for (const Rule& rule : qAsConst(rules)) {
        // Has to be counted before the replace below, on the text this rule finds; afterwards the
        // matches are gone or new ones have come in.
        expectedMatches.append(occurrences(expected, rule.first));
        expected.replace(rule.first, rule.second, Qt::CaseSensitive);
    }

    QString result = text;
    QVector<int> matches;
    QVERIFY(Substitution::apply(result, rules, &matches));
    QCOMPARE(result.size(), expected.size());
    QCOMPARE(result, expected);
    QCOMPARE(matches, expectedMatches);

    // The text must not depend on whether matches are asked for.
    QString withoutCounting = text;
    QVERIFY(Substitution::apply(withoutCounting, rules));
    QCOMPARE(withoutCounting, expected);
}

void TestSubstitution::byteRulesRefused_data()
{
    QTest::addColumn<RuleList>("rules");

    // On bytes an empty keyword would also match inside characters: a three-byte character has 4
    // places as bytes but 2 as one code unit. The usable rule before it shows that one such rule
    // is enough to refuse the list.
    QTest::newRow("empty keyword") << RuleList{rule("a", "b"), rule("", "x")};
    // UTF-8 has no form for half a pair, so neither keyword nor replacement could be converted
    // faithfully.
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
    // The empty pair is dropped, not refused, since it changes nothing. A rule's index in the byte
    // list can therefore differ from its index in the list given.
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
            // The emoji has to stay last in the alphabet: drawing either of its halves, index 4 or
            // 5, adds the last two units together. So no lone half arises, and toUtf8Rules has to
            // accept every list made here.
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
            // An empty keyword would get the whole list refused.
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
    // constData() does not detach, so taking the pointer makes no copy itself, and a changed
    // address can only come from replaceAll.
    const char* before = text.constData();
    Substitution::replaceAll(text, "absent", "x");
    QVERIFY2(text.constData() == before, "the text was copied though nothing matched");
}

// Expands to main(), so this file becomes a test program of its own.
QTEST_GUILESS_MAIN(TestSubstitution)
#include "tst_substitution.moc"
