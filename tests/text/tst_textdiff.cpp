/*
 * Checks TextDiff::compare() and hasChanges() by turning results into short readable strings. The
 * rows of compare_data() hold two texts, a context and the expected strings; compare() runs once
 * per row and gets the actual list from shownAll(), so a mismatch prints as plain text. A last
 * test feeds in texts of 20000 lines and bounds the time taken.
 */
#include "textdiff.h"

#include <QTest>

namespace {

// A line as " text", "-text" or "+text", the changed characters in brackets; skipped lines as "…a-b".
QString shown(const TextDiff::Line& line)
{
    switch (line.kind) {
    case TextDiff::Line::Skipped:
        return QStringLiteral("…%1-%2").arg(line.oldNumber).arg(line.newNumber);
    case TextDiff::Line::Same:
        return QLatin1Char(' ') + line.text;
    case TextDiff::Line::Removed:
    case TextDiff::Line::Added:
        break;
    }
    QString text = line.text;
    // Goes from the last range to the first and puts in the closing bracket before the opening
    // one, so no insertion shifts a position still to be used: "a-b-a" with ranges at 0 and 4
    // becomes "[a]-b-[a]". The ranges must be in ascending order and must not overlap.
    for (int i = line.changed.size() - 1; i >= 0; --i) {
        text.insert(line.changed[i].first + line.changed[i].second, QLatin1Char(']'));
        text.insert(line.changed[i].first, QLatin1Char('['));
    }
    return (line.kind == TextDiff::Line::Removed ? QLatin1Char('-') : QLatin1Char('+')) + text;
}

QStringList shownAll(const QVector<TextDiff::Line>& lines)
{
    QStringList result;
    for (const TextDiff::Line& line : lines)
        result << shown(line);
    return result;
}

} // namespace

// Qt Test calls the private slots in the order of declaration; a slot ending in _data fills the
// table for the slot it is named after, which then runs once per row.
class TestTextDiff : public QObject
{
    Q_OBJECT

private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("context");
        QTest::addColumn<QStringList>("expected");

        const auto row = [](const char* name, const char* before, const char* after, int context,
                            std::initializer_list<const char*> lines) {
            QStringList expected;
            for (const char* line : lines)
                expected << QString::fromUtf8(line);
            QTest::newRow(name) << QString::fromUtf8(before) << QString::fromUtf8(after) << context
                                << expected;
        };
        row("nothing changed", "a\nb", "a\nb", -1, {" a", " b"});
        // The break after b leaves an empty last line, shown as a lone space.
        row("line ends only", "a\nb\n", "a\r\nb\r\n", -1, {" a", " b", " "});
        row("one word in a line", "x\n张三丰 来了\ny", "x\n李四丰 来了\ny", -1,
            {" x", "-[张三]丰 来了", "+[李四]丰 来了", " y"});
        row("two changes in one line", "a-b-a", "c-b-c", -1, {"-[a]-b-[a]", "+[c]-b-[c]"});
        row("a line break put in", "one two\nend", "one\ntwo\nend", -1,
            {"-one[ two]", "+one", "+two", " end"});
        row("a line taken out", "a\nb\nc", "a\nc", -1, {" a", "-b", " c"});
        row("context of one line", "1\n2\n3\n4\n5\n6\n7", "1\n2\n3\nX\n5\n6\n7", 1,
            {"…1-2", " 3", "-[4]", "+[X]", " 5", "…6-7"});
        row("changes far apart, no context", "a\n1\n2\n3\n4\nb", "A\n1\n2\n3\n4\nB", 0,
            {"-[a]", "+[A]", "…2-5", "-[b]", "+[B]"});
    }

    void compare()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, context);
        QFETCH(QStringList, expected);
        QCOMPARE(shownAll(TextDiff::compare(before, after, context)), expected);
    }

    void hasChanges()
    {
        QVERIFY(!TextDiff::hasChanges(TextDiff::compare(QStringLiteral("a\r\n"), QStringLiteral("a\n"))));
        QVERIFY(TextDiff::hasChanges(TextDiff::compare(QStringLiteral("a"), QStringLiteral("b"))));
    }

    // Many lines that all change, and many lines taken out: no waiting for the shortest way.
    void largeTextsStayQuick()
    {
        QStringList before;
        QStringList after;
        QStringList shorter;
        for (int i = 0; i < 20000; ++i) {
            before << QStringLiteral("line %1 a").arg(i);
            after << QStringLiteral("line %1 b").arg(i);
            // Drops each i divisible by 3, from 0 to 19998. That is 6667 lines, just above the
            // bound 20000 / 3 = 6666 checked below.
            if (i % 3)
                shorter << before.last();
        }
        QElapsedTimer clock;
        clock.start();
        const QVector<TextDiff::Line> all =
            TextDiff::compare(before.join(QLatin1Char('\n')), after.join(QLatin1Char('\n')), 3);
        // No line is the same on both sides, so each of the 20000 appears once as removed and once
        // as added, and nothing is skipped.
        QCOMPARE(all.size(), 40000);
        QCOMPARE(shown(all.first()), QStringLiteral("-line 0 [a]"));
        const QVector<TextDiff::Line> taken =
            TextDiff::compare(before.join(QLatin1Char('\n')), shorter.join(QLatin1Char('\n')), 3);
        int removed = 0;
        for (const TextDiff::Line& line : taken)
            removed += line.kind == TextDiff::Line::Removed;
        QVERIFY2(removed >= 20000 / 3, qPrintable(QString::number(removed)));
        // Quadratic time would take minutes here.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestTextDiff)
#include "tst_textdiff.moc"
