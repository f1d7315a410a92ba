/*
 * Checks the conversions between rules held as two lists of cells, keywords and replacements, and
 * the same rules written as plain text with one line per cell. The way to text is
 * ruleTextFromCells; the way back is ruleTextLines for each side and then pairRuleLines, which
 * brings the two line lists to the same length. The tests take these steps one at a time, and
 * cellsSurviveRoundTrip runs them as a chain. Two further tests cover the characters a text box
 * would turn into line breaks, which must not be in the cells if the chain is to hold. The rows
 * share no state, so their order does not matter.
 */
#include "ruletext.h"
#include "typedrule.h"

#include <QtTest>

Q_DECLARE_METATYPE(RuleList)

namespace {

// The rules a run takes from the cells, as it takes them from the rule table.
RuleList typedRules(const QStringList& keywords, const QStringList& replacements)
{
    RuleList rules;
    // The keywords set the number of rules. value(i) gives an empty string where the replacement
    // list is shorter, while at(i) would be out of range there.
    for (int i = 0; i < keywords.size(); ++i)
        rules << TypedRule::fromTyped(keywords.at(i), replacements.value(i));
    return rules;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without that ending, which then runs once per row.
class TestRuleText : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void textFromLines_data();
    void textFromLines();
    void pairing_data();
    void pairing();
    void documentText_data();
    void documentText();
    void cellLines_data();
    void cellLines();
    void cellsSurviveRoundTrip_data();
    void cellsSurviveRoundTrip();
    void textBoxBreaks_data();
    void textBoxBreaks();
    void firstTextBoxBreakPlace_data();
    void firstTextBoxBreakPlace();
};

void TestRuleText::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // A null QString equals an empty one under ==, so the comparisons hold whichever of the two
    // ruleTextLines returns.
    const QString empty;
    QTest::newRow("empty text is one empty line") << empty << QStringList{empty};
    // The trailing line feeds go first, and the nothing that remains still counts as one line, so
    // the result is not an empty list.
    QTest::newRow("line feeds only are one empty line") << QStringLiteral("\n\n") << QStringList{empty};
    QTest::newRow("one line") << QStringLiteral("a") << QStringList{QStringLiteral("a")};
    QTest::newRow("trailing line feeds do not count")
        << QStringLiteral("a\n\n\n") << QStringList{QStringLiteral("a")};
    QTest::newRow("two lines") << QStringLiteral("a\nb")
                               << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Only the line feed at the end is dropped: "a\n\nb\n" is read as "a\n\nb", which gives a, an
    // empty line and b.
    QTest::newRow("empty line inside counts")
        << QStringLiteral("a\n\nb\n") << QStringList{QStringLiteral("a"), empty, QStringLiteral("b")};
    QTest::newRow("leading empty line counts")
        << QStringLiteral("\na") << QStringList{empty, QStringLiteral("a")};
    QTest::newRow("blanks are text") << QStringLiteral(" \n ")
                                     << QStringList{QStringLiteral(" "), QStringLiteral(" ")};
    // The text is the four characters a, backslash, n, b. Splitting must leave them alone, since a
    // typed backslash-n stands for a break inside a rule, not between rules.
    QTest::newRow("backslash-n stays two characters")
        << QStringLiteral("a\\nb") << QStringList{QStringLiteral("a\\nb")};
}

void TestRuleText::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(ruleTextLines(text), expected);
}

void TestRuleText::textFromLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no line feed after the last line")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a\nb");
    // Line feeds go between lines only: x, a line feed, then the empty last line, which gives
    // "x\n".
    QTest::newRow("empty last line leaves a trailing line feed")
        << QStringList{QStringLiteral("x"), QString()} << QStringLiteral("x\n");
    QTest::newRow("empty first line") << QStringList{QString(), QStringLiteral("b")} << QStringLiteral("\nb");
    QTest::newRow("one empty line") << QStringList{QString()} << QString();
}

void TestRuleText::textFromLines()
{
    // Every row needs at least one line, because lines.last() below may not be called on an empty
    // list.
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    QCOMPARE(ruleTextFromLines(lines), expected);
    // What the box shows reads back as the same lines, except that an empty last line is lost with the
    // trailing line feeds; the pairing gives it back as an empty replacement.
    if (!lines.last().isEmpty())
        QCOMPARE(ruleTextLines(ruleTextFromLines(lines)), lines);
}

void TestRuleText::pairing_data()
{
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QStringList>("replacements");
    QTest::addColumn<bool>("paired");
    QTest::addColumn<QStringList>("expected");

    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    const QString x = QStringLiteral("x"), y = QStringLiteral("y"), z = QStringLiteral("z");
    QTest::newRow("equal counts") << QStringList{a, b} << QStringList{x, y} << true << QStringList{x, y};
    // Three keywords against one replacement: two empty strings are appended, so each keyword has
    // a partner.
    QTest::newRow("missing replacements are empty")
        << QStringList{a, b, c} << QStringList{x} << true << QStringList{x, QString(), QString()};
    // Three replacements against two keywords cannot be paired. The call returns false and leaves
    // the list as it was, with nothing cut off.
    QTest::newRow("more replacements than keywords")
        << QStringList{a, b} << QStringList{x, y, z} << false << QStringList{x, y, z};
    // An empty keyword still counts as a line, so this is one against one and needs no padding.
    QTest::newRow("one empty keyword, one replacement")
        << QStringList{QString()} << QStringList{y} << true << QStringList{y};
    QTest::newRow("one empty keyword, two replacements")
        << QStringList{QString()} << QStringList{y, z} << false << QStringList{y, z};
}

void TestRuleText::pairing()
{
    QFETCH(QStringList, keywords);
    QFETCH(QStringList, replacements);
    QFETCH(bool, paired);
    QFETCH(QStringList, expected);
    // The list is changed in place through the pointer, so the comparison after this call sees
    // either the padded list or, on refusal, the untouched one.
    QCOMPARE(pairRuleLines(keywords, &replacements), paired);
    QCOMPARE(replacements, expected);
}

void TestRuleText::documentText_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");

    // The last separator becomes a line feed as well, so two separators give two line feeds and
    // the trailing one is kept here.
    QTest::newRow("block breaks") << QStringLiteral("a\u2029b\u2029") << QStringLiteral("a\nb\n");
    QTest::newRow("line breaks") << QStringLiteral("a\u2028b") << QStringLiteral("a\nb");
    // QTextDocument::toPlainText() would turn this character into an ordinary space, and a keyword
    // containing it would then no longer match the same text.
    QTest::newRow("non-breaking space kept") << QStringLiteral("a\u00a0b") << QStringLiteral("a\u00a0b");
    QTest::newRow("plain text unchanged") << QStringLiteral("key word\t1") << QStringLiteral("key word\t1");
}

void TestRuleText::documentText()
{
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    QCOMPARE(plainTextFromDocumentText(raw), expected);
}

void TestRuleText::cellLines_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("line");

    QTest::newRow("plain") << QStringLiteral("a b") << QStringLiteral("a b");
    QTest::newRow("LF") << QStringLiteral("k1\nk2") << QStringLiteral("k1\\nk2");
    QTest::newRow("CR LF is one break") << QStringLiteral("k1\r\nk2") << QStringLiteral("k1\\nk2");
    QTest::newRow("lone CR") << QStringLiteral("k1\rk2") << QStringLiteral("k1\\nk2");
    // The first CR stands alone and the second joins the LF, so three characters make two breaks.
    QTest::newRow("CR CR LF is two breaks") << QStringLiteral("a\r\r\nb") << QStringLiteral("a\\n\\nb");
    QTest::newRow("trailing LF") << QStringLiteral("x\n") << QStringLiteral("x\\n");
    QTest::newRow("only a break") << QStringLiteral("\r\n") << QStringLiteral("\\n");
    QTest::newRow("typed backslash-n as it is") << QStringLiteral("a\\nb") << QStringLiteral("a\\nb");
    // A backslash already in the cell is not escaped: a, backslash, LF, b becomes a, backslash,
    // backslash, n, b. Only the last backslash belongs to the break.
    QTest::newRow("backslash before a break") << QStringLiteral("a\\\nb") << QStringLiteral("a\\\\nb");
    QTest::newRow("separators left to the caller")
        << QStringLiteral("a\u2028b\u2029") << QStringLiteral("a\u2028b\u2029");
    QTest::newRow("tab and non-breaking space") << QStringLiteral("\t\u00a0") << QStringLiteral("\t\u00a0");
}

void TestRuleText::cellLines()
{
    QFETCH(QString, cell);
    QFETCH(QString, line);
    QCOMPARE(ruleTextLineFromCell(cell), line);
    // The line may differ from the cell in its characters but not in meaning: once TypedRule has
    // expanded the breaks, CR LF, CR, LF and a typed backslash-n must all come out the same.
    QCOMPARE(TypedRule::withLineBreaks(line), TypedRule::withLineBreaks(cell));
}

// Table to text to table, as the text view converts: the same number of rules, each meaning what it meant.
void TestRuleText::cellsSurviveRoundTrip_data()
{
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QStringList>("replacements");
    QTest::addColumn<QString>("keywordText");

    const QString k2 = QStringLiteral("k2"), r1 = QStringLiteral("R1"), r2 = QStringLiteral("R2");
    // The break inside the first keyword is written as backslash-n and only the one between the
    // cells is a real line feed. Were both real, the text would read as three keywords, k1, k2 and
    // k2, and R2 would move to the wrong one.
    QTest::newRow("LF in a keyword") << QStringList{QStringLiteral("k1\nk2"), k2} << QStringList{r1, r2}
                                     << QStringLiteral("k1\\nk2\nk2");
    QTest::newRow("CR LF in a keyword") << QStringList{QStringLiteral("k1\r\nk2"), k2} << QStringList{r1, r2}
                                        << QStringLiteral("k1\\nk2\nk2");
    QTest::newRow("CR in a keyword") << QStringList{QStringLiteral("k1\rk2"), k2} << QStringList{r1, r2}
                                     << QStringLiteral("k1\\nk2\nk2");
    QTest::newRow("breaks in replacements")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")}
        << QStringList{QStringLiteral("x\r\ny"), QStringLiteral("\n")} << QStringLiteral("a\nb");
    // The ending is written as backslash-n, which is ordinary text to ruleTextLines and so is not
    // dropped with the trailing line feeds.
    QTest::newRow("last replacement ends in a break")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringList{r1, QStringLiteral("x\r\n")}
        << QStringLiteral("a\nb");
    QTest::newRow("typed backslash-n")
        << QStringList{QStringLiteral("a\\nb"), k2} << QStringList{r1, r2} << QStringLiteral("a\\nb\nk2");
    // The CR here is followed by a backslash, not by LF, so it is a break of its own. Two typed
    // and two pasted breaks give four times backslash-n in the keyword's line.
    QTest::newRow("typed and pasted breaks mixed")
        << QStringList{QStringLiteral("a\\n\nb\r\\n"), k2} << QStringList{QStringLiteral("\\\n"), r2}
        << QStringLiteral("a\\n\\nb\\n\\n\nk2");
    // The empty middle keyword leaves two line feeds in a row, and the empty line between them has
    // to count, or k2 would move up to the second rule.
    QTest::newRow("empty rule in between")
        << QStringList{QStringLiteral("a\n"), QString(), k2} << QStringList{QString(), QString(), r2}
        << QStringLiteral("a\\n\n\nk2");
}

void TestRuleText::cellsSurviveRoundTrip()
{
    QFETCH(QStringList, keywords);
    QFETCH(QStringList, replacements);
    QFETCH(QString, keywordText);

    // Row -1 means that no cell holds a character the text box would break at, which the rest of
    // the test relies on.
    QCOMPARE(firstTextBoxBreak(keywords, replacements).row, -1);
    QCOMPARE(ruleTextFromCells(keywords), keywordText);
    const QStringList keywordLines = ruleTextLines(ruleTextFromCells(keywords));
    QStringList replacementLines = ruleTextLines(ruleTextFromCells(replacements));
    // Pairing also restores an empty last replacement, which ruleTextLines drops along with the
    // trailing line feeds.
    QVERIFY(pairRuleLines(keywordLines, &replacementLines));
    QCOMPARE(keywordLines.size(), keywords.size());
    // Rules are compared rather than cells, because a cell with CR LF comes back with a typed
    // backslash-n: other characters, the same rule.
    QCOMPARE(typedRules(keywordLines, replacementLines), typedRules(keywords, replacements));
}

void TestRuleText::textBoxBreaks_data()
{
    QTest::addColumn<QChar>("character");
    QTest::addColumn<bool>("breaks");

    // The values are wrapped in QChar because Qt Test checks the type of each value against the
    // type of its column.
    QTest::newRow("line separator") << QChar(QChar::LineSeparator) << true;
    QTest::newRow("paragraph separator") << QChar(QChar::ParagraphSeparator) << true;
    // QTextDocument marks the start and end of a frame with U+FDD0 and U+FDD1, and these two read
    // back as line breaks. The row for U+FDD2 below checks that the range ends there.
    QTest::newRow("beginning of frame") << QChar(0xfdd0) << true;
    QTest::newRow("end of frame") << QChar(0xfdd1) << true;
    // This is no break for the box because ruleTextLineFromCell has already replaced it with
    // backslash-n by the time the text is shown.
    QTest::newRow("line feed is written as typed") << QChar(QLatin1Char('\n')) << false;
    QTest::newRow("carriage return is written as typed") << QChar(QLatin1Char('\r')) << false;
    QTest::newRow("next non-character") << QChar(0xfdd2) << false;
    QTest::newRow("next line control") << QChar(0x0085) << false;
    QTest::newRow("object replacement") << QChar(0xfffc) << false;
    QTest::newRow("non-breaking space") << QChar(0x00a0) << false;
}

void TestRuleText::textBoxBreaks()
{
    QFETCH(QChar, character);
    QFETCH(bool, breaks);
    QCOMPARE(breaksLineInTextBox(character), breaks);
    // What the boxes give back for a break is a line feed, for anything else the character itself.
    const QString back = plainTextFromDocumentText(QString(character));
    // The line feed row fits too, although its breaks is false: there the character itself is the
    // expected line feed.
    QCOMPARE(back, breaks ? QStringLiteral("\n") : QString(character));
}

void TestRuleText::firstTextBoxBreakPlace_data()
{
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QStringList>("replacements");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QChar>("character");

    const QString a = QStringLiteral("a"), x = QStringLiteral("x");
    // Line feeds and carriage returns are not reported. With nothing found, row and column are
    // both -1 and the character is a null QChar.
    QTest::newRow("none") << QStringList{a, QStringLiteral("b\n\r")} << QStringList{x, x} << -1 << -1
                          << QChar();
    // Rows count from 0, and column 0 is the keyword, column 1 the replacement.
    QTest::newRow("U+2028 in a keyword") << QStringList{a, QStringLiteral("b\u2028c")} << QStringList{x, x}
                                         << 1 << 0 << QChar(QChar::LineSeparator);
    QTest::newRow("U+2029 in a replacement") << QStringList{a, a} << QStringList{QStringLiteral("\u2029"), x}
                                             << 0 << 1 << QChar(QChar::ParagraphSeparator);
    // Both cells of row 1 hold a break. The keyword's is reported, so the search looks at column 0
    // before column 1.
    QTest::newRow("the keyword before its replacement")
        << QStringList{a, QStringLiteral("\u2029")} << QStringList{a, QStringLiteral("\u2028")} << 1 << 0
        << QChar(QChar::ParagraphSeparator);
    // Within a cell the position decides, not the kind of character: U+FDD1 stands before U+2028.
    QTest::newRow("first in its cell")
        << QStringList{QStringLiteral("a\ufdd1\u2028")} << QStringList{x} << 0 << 0 << QChar(0xfdd1);
    QTest::newRow("missing replacement reads empty")
        << QStringList{a, a} << QStringList{x} << -1 << -1 << QChar();
}

void TestRuleText::firstTextBoxBreakPlace()
{
    QFETCH(QStringList, keywords);
    QFETCH(QStringList, replacements);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QChar, character);
    const TextBoxBreak found = firstTextBoxBreak(keywords, replacements);
    QCOMPARE(found.row, row);
    QCOMPARE(found.column, column);
    QCOMPARE(found.character, character);
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestRuleText)
#include "tst_ruletext.moc"
