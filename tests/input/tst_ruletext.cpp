#include "ruletext.h"

#include <QtTest>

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
};

void TestRuleText::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    const QString empty;
    QTest::newRow("empty text is one empty line") << empty << QStringList{empty};
    QTest::newRow("line feeds only are one empty line") << QStringLiteral("\n\n") << QStringList{empty};
    QTest::newRow("one line") << QStringLiteral("a") << QStringList{QStringLiteral("a")};
    QTest::newRow("trailing line feeds do not count")
        << QStringLiteral("a\n\n\n") << QStringList{QStringLiteral("a")};
    QTest::newRow("two lines") << QStringLiteral("a\nb")
                               << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("empty line inside counts")
        << QStringLiteral("a\n\nb\n") << QStringList{QStringLiteral("a"), empty, QStringLiteral("b")};
    QTest::newRow("leading empty line counts")
        << QStringLiteral("\na") << QStringList{empty, QStringLiteral("a")};
    QTest::newRow("blanks are text") << QStringLiteral(" \n ")
                                     << QStringList{QStringLiteral(" "), QStringLiteral(" ")};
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
    QTest::newRow("empty last line leaves a trailing line feed")
        << QStringList{QStringLiteral("x"), QString()} << QStringLiteral("x\n");
    QTest::newRow("empty first line") << QStringList{QString(), QStringLiteral("b")} << QStringLiteral("\nb");
    QTest::newRow("one empty line") << QStringList{QString()} << QString();
}

void TestRuleText::textFromLines()
{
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
    QTest::newRow("missing replacements are empty")
        << QStringList{a, b, c} << QStringList{x} << true << QStringList{x, QString(), QString()};
    QTest::newRow("more replacements than keywords")
        << QStringList{a, b} << QStringList{x, y, z} << false << QStringList{x, y, z};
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
    QCOMPARE(pairRuleLines(keywords, &replacements), paired);
    QCOMPARE(replacements, expected);
}

void TestRuleText::documentText_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");

    QTest::newRow("block breaks") << QStringLiteral("a\u2029b\u2029") << QStringLiteral("a\nb\n");
    QTest::newRow("line breaks") << QStringLiteral("a\u2028b") << QStringLiteral("a\nb");
    QTest::newRow("non-breaking space kept") << QStringLiteral("a\u00a0b") << QStringLiteral("a\u00a0b");
    QTest::newRow("plain text unchanged") << QStringLiteral("key word\t1") << QStringLiteral("key word\t1");
}

void TestRuleText::documentText()
{
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    QCOMPARE(plainTextFromDocumentText(raw), expected);
}

QTEST_GUILESS_MAIN(TestRuleText)
#include "tst_ruletext.moc"
