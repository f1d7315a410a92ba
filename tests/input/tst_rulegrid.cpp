/*
 * Checks how text typed into a rule becomes the text that is searched for and put in, and how a
 * grid's columns are dealt out to files. TypedRule turns typed and pasted line breaks into line
 * feeds; RuleGrid does the same for the rows appended to it. Column i of the grid belongs to file
 * i, which rulesFor() shows for one file and jobs() for a list of paths.
 */
#include "rulegrid.h"
#include "typedrule.h"

#include <QtTest>

// Needed for RuleList to serve as a test column.
Q_DECLARE_METATYPE(RuleList)

namespace {

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

} // namespace

// Rules as typed, and the pairing of the Mode-2 grid's columns with files.
class TestRuleGrid : public QObject
{
    Q_OBJECT

private slots:
    void typedLineBreaks_data();
    void typedLineBreaks();
    void pairing_data();
    void pairing();
    void jobsFollowThePathOrder();
};

// In these literals "\\n" is the two characters backslash and n as typed, while "\n" is a real
// line feed.
void TestRuleGrid::typedLineBreaks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text stays") << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("backslash-n is a line feed") << QStringLiteral("a\\nb") << QStringLiteral("a\nb");
    QTest::newRow("every one of them") << QStringLiteral("\\n\\n") << QStringLiteral("\n\n");
    // There is no escape for the backslash itself: of backslash, backslash, n the first stays and
    // the other two become a line feed.
    QTest::newRow("scanned from the left") << QStringLiteral("\\\\n") << QStringLiteral("\\\n");
    QTest::newRow("capital N is text") << QStringLiteral("a\\Nb") << QStringLiteral("a\\Nb");
    QTest::newRow("lone backslash is text") << QStringLiteral("a\\") << QStringLiteral("a\\");
    QTest::newRow("other escapes are text") << QStringLiteral("\\t\\r") << QStringLiteral("\\t\\r");
    QTest::newRow("Chinese around it") << QStringLiteral("甲\\n乙") << QStringLiteral("甲\n乙");
    // Pasted line breaks: files are read without carriage returns, so each form means one line feed.
    QTest::newRow("pasted LF stays") << QStringLiteral("a\nb") << QStringLiteral("a\nb");
    QTest::newRow("pasted CR LF is one line feed") << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
    QTest::newRow("lone CR is a line feed") << QStringLiteral("a\rb") << QStringLiteral("a\nb");
    // The first CR stands alone and gives one line feed; the second pairs with the LF and gives
    // another.
    QTest::newRow("CR CR LF is two") << QStringLiteral("\r\r\n") << QStringLiteral("\n\n");
    // A CR pairs with a real LF but not with a typed backslash-n, so the two give a line feed
    // each.
    QTest::newRow("CR before typed backslash-n is two")
        << QStringLiteral("a\r\\nb") << QStringLiteral("a\n\nb");
    // The backslash is followed by a line break, not by the letter n, so it stays as text before
    // the single line feed.
    QTest::newRow("backslash before CR LF is text") << QStringLiteral("a\\\r\nb") << QStringLiteral("a\\\nb");
    QTest::newRow("line and paragraph separators are characters")
        << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\u2028b\u2029c");
}

void TestRuleGrid::typedLineBreaks()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(TypedRule::withLineBreaks(typed), expected);
    // The same text goes in as keyword and replacement, so a conversion applied to just one side
    // is noticed.
    const Rule both = TypedRule::fromTyped(typed, typed);
    QCOMPARE(both.first, expected);
    QVERIFY2(both.second == expected, "the replacement is converted as the keyword is");
}

void TestRuleGrid::pairing_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<RuleList>("expected");

    // Rows: (a | 1, 2, 3), (b\n | x\ny), (c | empty, z): the second row is short of two cells.
    QTest::newRow("first file") << 0 << RuleList{rule("a", "1"), rule("b\n", "x\ny"), rule("c", "")};
    QTest::newRow("middle file: missing cell reads empty")
        << 1 << RuleList{rule("a", "2"), rule("b\n", ""), rule("c", "z")};
    QTest::newRow("last file") << 2 << RuleList{rule("a", "3"), rule("b\n", ""), rule("c", "")};
    // File numbers start at 0 and may exceed every row: each keyword still gives a rule, with an
    // empty replacement, and nothing is read out of range.
    QTest::newRow("a file beyond every row") << 5 << RuleList{rule("a", ""), rule("b\n", ""), rule("c", "")};
}

// The cells go in as typed, so the backslash-n of the second row must have become a line feed in
// both the keyword and the replacement. The null QString in the third row compares equal to the
// empty one expected.
void TestRuleGrid::pairing()
{
    QFETCH(int, file);
    QFETCH(RuleList, expected);
    RuleGrid grid;
    grid.appendRow(QStringLiteral("a"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    grid.appendRow(QStringLiteral("b\\n"), {QStringLiteral("x\\ny")});
    grid.appendRow(QStringLiteral("c"), {QString(), QStringLiteral("z")});
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.rulesFor(file), expected);
}

// The order of the paths passed in decides which column a file gets, so reordering them would give
// files each other's replacements.
void TestRuleGrid::jobsFollowThePathOrder()
{
    RuleGrid grid;
    grid.appendRow(QStringLiteral("k"), {QStringLiteral("first"), QStringLiteral("second")});
    const QVector<ReplaceJob> jobs = grid.jobs({QStringLiteral("/a.txt"), QStringLiteral("/b.txt")});
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs.at(0).filePath, QStringLiteral("/a.txt"));
    QCOMPARE(jobs.at(0).rules, RuleList{rule("k", "first")});
    QCOMPARE(jobs.at(1).filePath, QStringLiteral("/b.txt"));
    QCOMPARE(jobs.at(1).rules, RuleList{rule("k", "second")});

    // The job is made even though there is nothing to replace, so jobs still match the paths one
    // for one.
    QVERIFY2(RuleGrid().jobs({QStringLiteral("/a.txt")}).at(0).rules.isEmpty(),
             "a grid without rows gives every file an empty rule list");
}

// QCoreApplication is enough, as no window is shown.
QTEST_GUILESS_MAIN(TestRuleGrid)
#include "tst_rulegrid.moc"
