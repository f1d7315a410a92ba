#include "substitution.h"
#include "typedrulerows.h"

#include <QtTest>

using Rows = QVector<QStringList>;
Q_DECLARE_METATYPE(Rows)

namespace {

const QString sample = QStringLiteral("张三 李四");

QString appliedTo(const QString& text, const RuleList& rules)
{
    QString result = text;
    return Substitution::apply(result, rules) ? result : QStringLiteral("(too long)");
}

} // namespace

// The rows of the rule table and the grid as the window takes them for a run: a row with a replacement but
// no keyword is refused by its number, a row with nothing in it is left out.
class TestTypedRuleRows : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
};

void TestTypedRuleRows::rows_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("refusedRow");
    QTest::addColumn<int>("keptRows");
    // The sample text after the rules of each file: one for the rule table, one per column for the grid.
    QTest::addColumn<QStringList>("results");

    const QString e; // an empty cell
    const auto s = [](const char* text) { return QString::fromUtf8(text); };

    QTest::newRow("a keyword and its replacement")
        << Rows{{s("张"), s("王")}} << -1 << 1 << QStringList{s("王三 李四")};
    QTest::newRow("replacement without keyword") << Rows{{e, s("替换")}} << 0 << 0 << QStringList();
    QTest::newRow("a space is a replacement too") << Rows{{e, s(" ")}} << 0 << 0 << QStringList();
    QTest::newRow("named after good rules")
        << Rows{{s("张"), s("王")}, {s("李"), s("赵")}, {e, s("X")}, {e, s("Y")}} << 2 << 0 << QStringList();
    QTest::newRow("counted with the blank rows before it")
        << Rows{{e, e}, {e, s("X")}} << 1 << 0 << QStringList();
    QTest::newRow("blank rows left out")
        << Rows{{e, e}, {s("张"), s("王")}, {e, e}} << -1 << 1 << QStringList{s("王三 李四")};
    QTest::newRow("a keyword cell alone is blank") << Rows{{e}} << -1 << 0 << QStringList{sample};
    QTest::newRow("only blank rows") << Rows{{e, e}, {e, e}} << -1 << 0 << QStringList{sample};
    // The engine finds a keyword of spaces like any other keyword.
    QTest::newRow("spaces are a keyword") << Rows{{s(" "), s("_")}} << -1 << 1 << QStringList{s("张三_李四")};
    QTest::newRow("spaces deleted") << Rows{{s(" "), e}} << -1 << 1 << QStringList{s("张三李四")};
    QTest::newRow("a keyword deleted") << Rows{{s("三"), e}} << -1 << 1 << QStringList{s("张 李四")};
    // The grid: one replacement per file.
    QTest::newRow("grid, replacement for one file only") << Rows{{e, e, s("X")}} << 0 << 0 << QStringList();
    QTest::newRow("grid, row empty in every file left out")
        << Rows{{e, e, e}, {s("三"), s("A"), s("B")}} << -1 << 1 << QStringList{s("张A 李四"), s("张B 李四")};
}

void TestTypedRuleRows::rows()
{
    QFETCH(Rows, rows);
    QFETCH(int, refusedRow);
    QFETCH(int, keptRows);
    QFETCH(QStringList, results);

    TypedRuleRows typed;
    for (const QStringList& row : qAsConst(rows))
        typed.appendRow(row.value(0), row.mid(1));

    QCOMPARE(typed.firstRowWithoutKeyword(), refusedRow);
    if (refusedRow != -1)
        return;
    const RuleGrid grid = typed.grid();
    QCOMPARE(grid.rowCount(), keptRows);
    QCOMPARE(typed.rules(), grid.rulesFor(0));
    for (int file = 0; file < results.size(); ++file)
        QCOMPARE(appliedTo(sample, grid.rulesFor(file)), results.at(file));
}

QTEST_GUILESS_MAIN(TestTypedRuleRows)
#include "tst_typedrulerows.moc"
