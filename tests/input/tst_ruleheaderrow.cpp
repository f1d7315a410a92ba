/*
 * Tries rows of cells on RuleHeaderRow::looksLikeHeader(), which tells a row of column titles from
 * a first rule.
 */
#include "ruleheaderrow.h"

#include <QTest>

// A first row of column titles is told from a first rule by its words; a rule that merely holds one of them
// is not.
class TestRuleHeaderRow : public QObject
{
    Q_OBJECT

private slots:
    void looksLikeHeader_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<bool>("header");
        // Builds the first two cells, keyword and then replacement; their order matters to the
        // result.
        const auto row = [](const char* keyword, const char* replacement) {
            return QStringList{QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
        };
        QTest::newRow("关键字,替换内容") << row("关键字", "替换内容") << true;
        QTest::newRow("the table's own titles") << row("被替换关键字", "预替换内容") << true;
        QTest::newRow("the text view's titles") << row("被替换关键字", "欲替换内容") << true;
        QTest::newRow("查找,替换") << row("查找", "替换") << true;
        QTest::newRow("keyword,replacement") << row("keyword", "replacement") << true;
        // Letter case, surrounding spaces and a trailing colon, also the full-width one below, do
        // not hide a title.
        QTest::newRow("letter case, spaces, colons") << row(" Keyword: ", "Replace With") << true;
        QTest::newRow("full-width colon") << row("关键字：", "替换为：") << true;
        // Cells behind the first two do not prevent a match.
        QTest::newRow("more columns") << (row("查找内容", "替换为") << QStringLiteral("备注")) << true;
        QTest::newRow("a rule") << row("张三", "李四") << false;
        // Both cells must be titles, each in its own column. Accepting one would swallow a real
        // rule whose keyword happens to be such a word.
        QTest::newRow("a title word as keyword only") << row("关键字", "关键词") << false;
        QTest::newRow("a title word as replacement only") << row("甲", "替换内容") << false;
        QTest::newRow("the two the wrong way round") << row("替换内容", "关键字") << false;
        // The whole cell has to match, so a keyword that merely begins with a title is a rule.
        QTest::newRow("a title inside a longer keyword") << row("关键字列表", "替换内容") << false;
        QTest::newRow("one cell") << QStringList{QStringLiteral("关键字")} << false;
        QTest::newRow("no cells") << QStringList() << false;
    }

    void looksLikeHeader()
    {
        QFETCH(QStringList, row);
        QFETCH(bool, header);
        QCOMPARE(RuleHeaderRow::looksLikeHeader(row), header);
    }
};

// Only strings are compared, so no application object is created.
QTEST_APPLESS_MAIN(TestRuleHeaderRow)
#include "tst_ruleheaderrow.moc"
