/*
 * Drives the main window's rule table, the two text boxes beside it and the file grid as a user
 * would, and checks how rules travel between them and into a run. Rules are typed with
 * fillRuleTable() or type(), moved by switching the tabs of views(), and read back with
 * tableRows() as cells or tableRules() as the rules a run would use. Warnings go to the
 * ModalCatcher, so tests call forgetWarnings() before the step they watch and compare the recorded
 * ones afterwards. The tables end in an empty entry row, which grows a successor when something is
 * typed into it; much of what is tested follows from that row.
 */
#include "filebytes.h"
#include "modalcatcher.h"
#include "ruletext.h"
#include "typedrule.h"
#include "widget.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <memory>

// A table's cells as text, row by row; a cell without an item reads as empty.
using Rows = QList<QStringList>;
// One edit of a cell: row, column, text.
using Edits = QList<QStringList>;
Q_DECLARE_METATYPE(RuleList)

namespace {

// The two warnings differ in their titles too, by an exclamation mark. The first answers typing
// under a row without a keyword; the second title also heads the refusal of characters the text
// view cannot hold.
const QString entryWarningTitle = QStringLiteral("警告");
const QString entryWarningText = QStringLiteral("上一条[被替换关键字]为空,请补充!");
const QString countWarningTitle = QStringLiteral("警告!");
const QString countWarningText = QStringLiteral("关键字与预替换内容数量不相同,请检查!");

// Source literals are UTF-8; spelled out because the project forbids implicit conversions from char strings.
QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result << QString::fromUtf8(text);
    return result;
}

// Rows and Edits are the same type, so this builds both. An edit is therefore three strings, such
// as {"1", "0", "b"} for row 1, column 0, text b.
Rows rows(std::initializer_list<std::initializer_list<const char*>> cells)
{
    Rows result;
    for (const auto& row : cells)
        result << strings(row);
    return result;
}

// Includes the entry row. As a missing item and an empty one look alike here, tests that care
// about the difference ask item() as well.
Rows tableRows(const QTableWidget* table)
{
    Rows rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            row << (item ? item->text() : QString());
        }
        rows << row;
    }
    return rows;
}

// Typing goes through the model exactly as the cell editor commits its text.
void type(QTableWidget* table, int row, int column, const QString& text)
{
    QAbstractItemModel* model = table->model();
    // Setting the data creates the item if the cell has none and emits the change signals, so the
    // window has reacted by the time this returns. A cell outside the table has no valid index;
    // setData() then gives false and the check fails.
    QVERIFY(model->setData(model->index(row, column), text));
}

// Edits apply in order and each works on the table the earlier ones left, so one may address a row
// that did not exist at the start.
void type(QTableWidget* table, const Edits& edits)
{
    for (const QStringList& edit : edits)
        type(table, edit.at(0).toInt(), edit.at(1).toInt(), edit.at(2));
}

// The box's text as typed: toPlainText() would show non-breaking spaces as plain ones.
QString rawText(const QPlainTextEdit* box)
{
    // The document's raw text separates its blocks with U+2029, which is turned back into the line
    // feed that was typed.
    return box->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// The rules a run takes from the table: every row but the entry row, as typed.
RuleList tableRules(const QTableWidget* table)
{
    RuleList result;
    const Rows cells = tableRows(table);
    // The last row is left out by position and not by content: a table of 3 rows gives 2 rules,
    // even if something stands in the third.
    for (int r = 0; r + 1 < cells.size(); ++r)
        result << TypedRule::fromTyped(cells.at(r).at(0), cells.at(r).at(1));
    return result;
}

// Characters spelled out by code, so that a failing comparison shows what is there.
QString visible(QString text)
{
    // Works on UTF-16 units, so "a", a line feed and "b" read as a<000a>b, and a character beyond
    // U+FFFF shows as its two surrogates.
    QString result;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            result += QStringLiteral("<%1>").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

// Two rows, a with x and the entry row, come out as [a|x] [|].
QString rowsText(const Rows& rows)
{
    QStringList lines;
    for (const QStringList& row : rows)
        lines << QLatin1Char('[') + row.join(QLatin1String("|")) + QLatin1Char(']');
    return lines.join(QLatin1Char(' '));
}

} // namespace

// Each test has its own window and its own temporary working folder. The rule table has a keyword
// and a replacement column; the grid has a keyword column followed by one column per file.
class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ruleTableStartsWithOneEmptyRow();
    void typingIntoRuleTable_data();
    void typingIntoRuleTable();
    void removeRuleRow_data();
    void removeRuleRow();
    void removedEntryRowComesBackOnEdit();
    void clearLeavesTextView();

    void tableToText_data();
    void tableToText();
    void textToTable_data();
    void textToTable();
    void textToTableLogsEveryLine();
    void refusedSwitchIsUndoneWithoutConverting();
    void refusedTextLeavesTableForNextSwitch();
    void rulesSurviveRoundTrip_data();
    void rulesSurviveRoundTrip();
    void showRuleTableViewReportsRefusal();
    void lineBreaksInCellsSurviveRoundTrip_data();
    void lineBreaksInCellsSurviveRoundTrip();
    void pastedKeywordSurvivesRoundTrip_data();
    void pastedKeywordSurvivesRoundTrip();
    void separatorsRefuseTheTextView_data();
    void separatorsRefuseTheTextView();
    void everyOtherCharacterSurvivesTheDocument();
    void awkwardCharactersSurviveRoundTrip();
    void runWithPastedLineBreaks_data();
    void runWithPastedLineBreaks();

    void gridEntryRowGetsItemInEveryColumn();
    void gridFileAddedLaterHasEmptyCells();
    void gridRefusesEntryUnderMissingKeyword();
    void gridRemoveColumnKeepsFilesPaired_data();
    void gridRemoveColumnKeepsFilesPaired();
    void gridRemoveLastColumnClears();
    void gridRemoveRow();
    void gridToolTipShowsFullPath();
    void clearAllResetsGridAndTable();

private:
    void forgetWarnings() { m_catcher->seen.clear(); }
    // Both lists must have the same length, one title and one text for each warning expected, in
    // order of appearance.
    void checkWarnings(const QStringList& titles, const QStringList& texts);
    void fillRuleTable(const Rows& rules);
    QStringList addGridFiles(const QStringList& names);

    QTableWidget* rules() const
    {
        // Widgets are found by the object names of the form on each call. After a renaming there
        // findChild() would give null.
        return m_widget->findChild<QTableWidget*>(QStringLiteral("tableWidget_key"));
    }
    QTableWidget* grid() const
    {
        return m_widget->findChild<QTableWidget*>(QStringLiteral("tableWidget_list2"));
    }
    QTabWidget* views() const { return m_widget->findChild<QTabWidget*>(QStringLiteral("tabWidget_2")); }
    QPlainTextEdit* keywordBox() const
    {
        return m_widget->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit_s1"));
    }
    QPlainTextEdit* replacementBox() const
    {
        return m_widget->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit_s2"));
    }
    void click(const char* buttonName) const
    {
        // click() runs the connected handlers before it returns, so results can be compared at
        // once. It does nothing on a disabled button.
        m_widget->findChild<QPushButton*>(QString::fromLatin1(buttonName))->click();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Answers every warning, so that an unexpected one fails a comparison instead of blocking the test.
    std::unique_ptr<ModalCatcher> m_catcher;
    // Declared after the catcher and the folder, so that it is destroyed before them even without
    // cleanup().
    std::unique_ptr<Widget> m_widget;
    QString m_oldDir;
};

// The working folder is changed before the window is built, so whatever it reads or writes by
// relative path stays in the temporary folder. The catcher also comes first and can answer a
// warning raised during construction.
void TestRules::init()
{
    m_oldDir = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), "no temporary working folder");
    QDir::setCurrent(m_dir->path());
    m_catcher = std::make_unique<ModalCatcher>();
    m_widget = std::make_unique<Widget>();
}

// The window goes first, while its folder and the catcher still exist. The old working folder is
// restored before the temporary one is deleted, since Windows does not remove a folder that a
// process is working in.
void TestRules::cleanup()
{
    m_widget.reset();
    m_catcher.reset();
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
}

void TestRules::checkWarnings(const QStringList& titles, const QStringList& texts)
{
    // Comparing the texts first also settles the number of warnings, so that titles.at(i) stays in
    // range below.
    QCOMPARE(m_catcher->texts(), texts);
    for (int i = 0; i < m_catcher->seen.size(); ++i) {
        const ModalCatcher::Seen& seen = m_catcher->seen.at(i);
        QCOMPARE(seen.title, titles.at(i));
        QCOMPARE(seen.className, QStringLiteral("QMessageBox"));
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // A warning without this parent would not be tied to the window that raised it.
        QVERIFY2(seen.parent == m_widget.get(), "the warning must belong to the main window");
    }
}

// Types the rules row by row. An empty keyword above other rules cannot be typed in that order, so a stand-in
// is typed and erased afterwards, as a user would.
void TestRules::fillRuleTable(const Rows& ruleRows)
{
    QList<int> erase;
    for (int r = 0; r < ruleRows.size(); ++r) {
        QString keyword = ruleRows.at(r).at(0);
        if (keyword.isEmpty() && r + 1 < ruleRows.size()) {
            keyword = QStringLiteral("stand-in");
            erase << r;
        }
        if (!keyword.isEmpty())
            type(rules(), r, 0, keyword);
        type(rules(), r, 1, ruleRows.at(r).at(1));
    }
    for (int r : erase)
        type(rules(), r, 0, QString());
}

QStringList TestRules::addGridFiles(const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names) {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        // Opening for writing creates the file, and it is closed again, empty, at the end of each
        // pass.
        file.open(QIODevice::WriteOnly);
        paths << path;
    }
    // The slots are called by name through the meta-object, so the argument types must be spelled
    // as in their signatures. The slot wants a list it can change, while the accessor hands out a
    // const one, hence the cast.
    QMetaObject::invokeMethod(m_widget.get(), "addNameList0",
                              Q_ARG(PathList*, const_cast<PathList*>(&m_widget->mode2Paths())),
                              Q_ARG(QStringList, paths));
    // Filling the path list comes first; this second call brings the new files into the grid as
    // columns.
    QMetaObject::invokeMethod(m_widget.get(), "addNameList2");
    return paths;
}

void TestRules::ruleTableStartsWithOneEmptyRow()
{
    QCOMPARE(tableRows(rules()), rows({{"", ""}}));
    // tableRows() would read missing items as empty cells too, so they are asked for separately.
    QVERIFY2(rules()->item(0, 0) && rules()->item(0, 1), "the entry row needs items to edit");
    QCOMPARE(tableRows(grid()), rows({{""}}));
}

void TestRules::typingIntoRuleTable_data()
{
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<Rows>("expected");
    QTest::addColumn<int>("warnings");

    const QString e;
    // Typing into the last row appends a new entry row, here from one row to two.
    QTest::newRow("keyword grows the table") << rows({{"0", "0", "a"}}) << rows({{"a", ""}, {"", ""}}) << 0;
    QTest::newRow("keyword and replacement") << rows({{"0", "0", "a"}, {"0", "1", "x"}, {"1", "0", "b"}})
                                             << rows({{"a", "x"}, {"b", ""}, {"", ""}}) << 0;
    QTest::newRow("replacement alone grows the table")
        << rows({{"0", "1", "x"}}) << rows({{"", "x"}, {"", ""}}) << 0;
    // The refused text is taken back, the row stays empty and the table does not grow.
    QTest::newRow("keyword under keyword-less row refused")
        << rows({{"0", "1", "x"}, {"1", "0", "b"}}) << rows({{"", "x"}, {"", ""}}) << 1;
    QTest::newRow("replacement under keyword-less row refused")
        << rows({{"0", "1", "x"}, {"1", "1", "y"}}) << rows({{"", "x"}, {"", ""}}) << 1;
    // Row 0 has no row above it that could lack a keyword. Five edits pass and leave w as the
    // replacement, and the table grows once, on the first of them.
    QTest::newRow("row 0 never refused")
        << rows({{"0", "1", "x"}, {"0", "0", "a"}, {"0", "1", "z"}, {"0", "0", ""}, {"0", "1", "w"}})
        << rows({{"", "w"}, {"", ""}}) << 0;
    // Erasing a is accepted although b stands below it. The first y is then refused, which is the
    // one warning; after c is typed into row 0 the same edit passes.
    QTest::newRow("erased keyword accepted, row under it refused until refilled")
        << rows({{"0", "0", "a"},
                 {"1", "0", "b"},
                 {"0", "0", ""},
                 {"1", "1", "y"},
                 {"0", "0", "c"},
                 {"1", "1", "y"}})
        << rows({{"c", ""}, {"b", "y"}, {"", ""}}) << 1;
    // Row 1 gets x under the keyword a and grows the table. Row 2 then refuses c because row 1 has
    // no keyword, and the a in row 0 does not help.
    QTest::newRow("only the row directly above counts")
        << rows({{"0", "0", "a"}, {"1", "1", "x"}, {"2", "0", "c"}}) << rows({{"a", ""}, {"", "x"}, {"", ""}})
        << 1;
    // Growth comes from edits in the last row, so changing row 0 afterwards leaves three rows.
    QTest::newRow("older row edited again grows nothing")
        << rows({{"0", "0", "a"}, {"1", "0", "b"}, {"0", "1", "x"}, {"0", "0", "a2"}})
        << rows({{"a2", "x"}, {"b", ""}, {"", ""}}) << 0;
}

void TestRules::typingIntoRuleTable()
{
    QFETCH(Edits, edits);
    QFETCH(Rows, expected);
    QFETCH(int, warnings);

    forgetWarnings();
    type(rules(), edits);
    QCOMPARE(tableRows(rules()), expected);
    // QVector makes the repeated entries, as QList in Qt 5 has no constructor for a count and a
    // value. With 0 warnings both lists are empty.
    checkWarnings(QVector<QString>(warnings, entryWarningTitle).toList(),
                  QVector<QString>(warnings, entryWarningText).toList());
}

void TestRules::removeRuleRow_data()
{
    QTest::addColumn<Rows>("before");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<Rows>("expected");

    const QString e;
    // A current row of -1 stands for no current cell, where the button must change nothing.
    QTest::newRow("no current cell") << rows({{"a", "x"}}) << -1 << rows({{"a", "x"}, {"", ""}});
    QTest::newRow("first rule") << rows({{"a", "x"}, {"b", "y"}}) << 0 << rows({{"b", "y"}, {"", ""}});
    // Row 2 is the empty entry row below two rules. Removing it leaves b and y in the last row,
    // with no entry row under them until the next edit there.
    QTest::newRow("entry row") << rows({{"a", "x"}, {"b", "y"}}) << 2 << rows({{"a", "x"}, {"b", "y"}});
    // Removing the one remaining row gives a fresh empty row, so there is still somewhere to type.
    QTest::newRow("only row") << Rows{} << 0 << rows({{"", ""}});
}

void TestRules::removeRuleRow()
{
    QFETCH(Rows, before);
    QFETCH(int, currentRow);
    QFETCH(Rows, expected);

    fillRuleTable(before);
    // Row and column must both be -1 to leave the table without a current cell.
    rules()->setCurrentCell(currentRow, currentRow == -1 ? -1 : 1);
    click("pushButton_key_Remove");
    QCOMPARE(tableRows(rules()), expected);
    for (int c = 0; c < 2; ++c)
        QVERIFY2(rules()->item(rules()->rowCount() - 1, c), "the last row keeps its items");
}

// The last row counts as the entry row even when it holds a rule. The first half shows how such a
// rule is lost in a switch, the second how an edit in that row brings back an entry row and keeps
// the rule.
void TestRules::removedEntryRowComesBackOnEdit()
{
    fillRuleTable(rows({{"a", "x"}, {"b", "y"}}));
    rules()->setCurrentCell(2, 0);
    click("pushButton_key_Remove");

    // The last rule now stands in the entry row's place and is left out of the text.
    views()->setCurrentIndex(1);
    QCOMPARE(keywordBox()->toPlainText(), QStringLiteral("a"));
    QCOMPARE(replacementBox()->toPlainText(), QStringLiteral("x"));
    // Going back fills the table from the boxes, which hold only a and x, so the rule b does not
    // return.
    views()->setCurrentIndex(0);
    QCOMPARE(tableRows(rules()), rows({{"a", "x"}, {"", ""}}));

    fillRuleTable(rows({{"a", "x"}, {"b", "y"}}));
    rules()->setCurrentCell(2, 0);
    click("pushButton_key_Remove");
    type(rules(), 1, 1, QStringLiteral("y2"));
    QCOMPARE(tableRows(rules()), rows({{"a", "x"}, {"b", "y2"}, {"", ""}}));
}

// Clearing the table leaves the boxes alone. A table with nothing but its entry row does not
// overwrite them on the way to the text view, so the old rules return with the next switch back.
void TestRules::clearLeavesTextView()
{
    fillRuleTable(rows({{"a", "x"}, {"b", "y"}}));
    views()->setCurrentIndex(1);
    views()->setCurrentIndex(0);
    click("pushButton_key_Clear");
    QCOMPARE(tableRows(rules()), rows({{"", ""}}));
    QCOMPARE(keywordBox()->toPlainText(), QStringLiteral("a\nb"));

    // The text is still there and fills the table again on the next switch to the table.
    views()->setCurrentIndex(1);
    QCOMPARE(keywordBox()->toPlainText(), QStringLiteral("a\nb"));
    views()->setCurrentIndex(0);
    QCOMPARE(tableRows(rules()), rows({{"a", "x"}, {"b", "y"}, {"", ""}}));
}

void TestRules::tableToText_data()
{
    QTest::addColumn<Rows>("table");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QString>("replacements");
    QTest::addColumn<bool>("refused");

    const QString e;
    const QString oldKeywords = QStringLiteral("old\nkeywords");
    const QString oldReplacements = QStringLiteral("old");
    QTest::newRow("two rules") << rows({{"a", "x"}, {"b", "y"}}) << QStringLiteral("a\nb")
                               << QStringLiteral("x\ny") << false;
    // The trailing line feed stands for the second, empty replacement: x and an empty line pair
    // with a and b.
    QTest::newRow("empty last replacement ends in a line feed")
        << rows({{"a", "x"}, {"b", ""}}) << QStringLiteral("a\nb") << QStringLiteral("x\n") << false;
    QTest::newRow("only the entry row keeps the boxes") << Rows{} << oldKeywords << oldReplacements << false;
    QTest::newRow("empty earlier keyword is an empty line")
        << rows({{"", "x"}, {"b", "y"}}) << QStringLiteral("\nb") << QStringLiteral("x\ny") << false;
    // Line feeds at the end of the keywords are dropped on the way back, so an empty last keyword
    // could not be told from none. An earlier one, as in the row above, is kept as an empty line.
    QTest::newRow("last rule without keyword refused")
        << rows({{"a", "x"}, {"", "y"}}) << oldKeywords << oldReplacements << true;
}

void TestRules::tableToText()
{
    QFETCH(Rows, table);
    QFETCH(QString, keywords);
    QFETCH(QString, replacements);
    QFETCH(bool, refused);

    fillRuleTable(table);
    // The boxes are filled while the table is showing, which converts nothing. Their old text
    // later tells whether the switch wrote to them.
    keywordBox()->setPlainText(QStringLiteral("old\nkeywords"));
    replacementBox()->setPlainText(QStringLiteral("old"));
    const Rows tableBefore = tableRows(rules());

    forgetWarnings();
    views()->setCurrentIndex(1);
    QCOMPARE(keywordBox()->toPlainText(), keywords);
    QCOMPARE(replacementBox()->toPlainText(), replacements);
    // Going to the text view reads the table and must not change it, whether refused or not.
    QCOMPARE(tableRows(rules()), tableBefore);
    // After a refusal the tab is back at the table.
    QCOMPARE(views()->currentIndex(), refused ? 0 : 1);
    if (refused)
        checkWarnings({countWarningTitle}, {countWarningText});
    else
        checkWarnings({}, {});
}

void TestRules::textToTable_data()
{
    QTest::addColumn<Rows>("table");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QString>("replacements");
    QTest::addColumn<Rows>("expected");
    QTest::addColumn<QStringList>("warnings");

    const QString e;
    const Rows old = rows({{"p", "q"}, {"r", "s"}});
    const Rows oldTable = rows({{"p", "q"}, {"r", "s"}, {"", ""}});
    QTest::newRow("equal line counts") << old << QStringLiteral("a\nb") << QStringLiteral("x\ny")
                                       << rows({{"a", "x"}, {"b", "y"}, {"", ""}}) << QStringList{};
    // Three keywords against two replacements: c is paired with an empty one and nobody is warned.
    // The opposite case, in the next row, is refused.
    QTest::newRow("missing replacements are empty")
        << Rows{} << QStringLiteral("a\nb\nc") << QStringLiteral("x\ny")
        << rows({{"a", "x"}, {"b", "y"}, {"c", ""}, {"", ""}}) << QStringList{};
    QTest::newRow("more replacements refused") << old << QStringLiteral("a\nb") << QStringLiteral("x\ny\nz")
                                               << oldTable << QStringList{countWarningText};
    // An empty keyword box means there is nothing to carry over. The old rules stay, and even
    // three replacement lines raise no warning.
    QTest::newRow("empty keywords box changes nothing")
        << old << e << QStringLiteral("x\ny\nz") << oldTable << QStringList{};
    // The three line feeds after a are dropped, and so is the one after x, leaving a single rule.
    QTest::newRow("trailing line feeds ignored")
        << Rows{} << QStringLiteral("a\n\n\n") << QStringLiteral("x\n") << rows({{"a", "x"}, {"", ""}})
        << QStringList{};
    // Unlike an empty box, a box of line feeds still counts as one empty keyword, so the old rules
    // are replaced.
    QTest::newRow("line feeds only: one empty keyword")
        << old << QStringLiteral("\n\n") << e << rows({{"", ""}, {"", ""}}) << QStringList{};
    QTest::newRow("line feeds only with one replacement")
        << old << QStringLiteral("\n\n") << QStringLiteral("y") << rows({{"", "y"}, {"", ""}})
        << QStringList{};
    // Two line feeds count as one keyword, and one keyword against two replacements is refused.
    QTest::newRow("line feeds only with two replacements refused")
        << old << QStringLiteral("\n\n") << QStringLiteral("y\nz") << oldTable
        << QStringList{countWarningText};
    // Row 1 takes y because a stands above it. Row 2 then refuses both b and z, which makes two
    // warnings. The table still has a row for each of the three lines, plus the entry row.
    QTest::newRow("lines under an empty keyword refused")
        << Rows{} << QStringLiteral("a\n\nb") << QStringLiteral("x\ny\nz")
        << rows({{"a", "x"}, {"", "y"}, {"", ""}, {"", ""}})
        << QStringList{entryWarningText, entryWarningText};
    // Row 2 stays empty after its refusal, so row 3 is refused in turn: two rows with two cells
    // give four warnings.
    QTest::newRow("refusals cascade to the last line")
        << Rows{} << QStringLiteral("a\n\nb\nc") << QStringLiteral("x\ny\nz\nw")
        << rows({{"a", "x"}, {"", "y"}, {"", ""}, {"", ""}, {"", ""}})
        << QStringList(QVector<QString>(4, entryWarningText).toList());
    QTest::newRow("no old rule remains")
        << rows({{"p", "q"}, {"r", "s"}, {"t", "u"}}) << QStringLiteral("a") << QStringLiteral("x")
        << rows({{"a", "x"}, {"", ""}}) << QStringList{};
    QTest::newRow("non-breaking space kept")
        << Rows{} << QStringLiteral("a\u00a0b") << QStringLiteral("x\u00a0")
        << rows({{"a\u00a0b", "x\u00a0"}, {"", ""}}) << QStringList{};
    // In the source the doubled backslash is one, so the box holds a backslash followed by n and
    // no line break.
    QTest::newRow("backslash-n stays as typed") << Rows{} << QStringLiteral("a\\nb") << QStringLiteral("x")
                                                << rows({{"a\\nb", "x"}, {"", ""}}) << QStringList{};
}

void TestRules::textToTable()
{
    QFETCH(Rows, table);
    QFETCH(QString, keywords);
    QFETCH(QString, replacements);
    QFETCH(Rows, expected);
    QFETCH(QStringList, warnings);

    fillRuleTable(table);
    // The switch must come before the boxes are filled, because it writes the table's old rules
    // into them.
    views()->setCurrentIndex(1);
    keywordBox()->setPlainText(keywords);
    replacementBox()->setPlainText(replacements);

    forgetWarnings();
    views()->setCurrentIndex(0);
    // The rows are written out by hand because QCOMPARE does not print the contents of nested
    // lists.
    QVERIFY2(tableRows(rules()) == expected, qPrintable(rowsText(tableRows(rules()))));
    QCOMPARE(views()->currentIndex(), 0);
    // Converting reads the boxes and leaves their text alone, including line feeds that were
    // ignored.
    QCOMPARE(rawText(keywordBox()), keywords);
    QCOMPARE(rawText(replacementBox()), replacements);
    QStringList titles;
    for (const QString& text : warnings)
        titles << (text == countWarningText ? countWarningTitle : entryWarningTitle);
    checkWarnings(titles, warnings);
    for (int c = 0; c < 2; ++c)
        QVERIFY2(rules()->item(rules()->rowCount() - 1, c), "the entry row has items to edit");
}

void TestRules::textToTableLogsEveryLine()
{
    views()->setCurrentIndex(1);
    keywordBox()->setPlainText(QStringLiteral("a\nb"));
    replacementBox()->setPlainText(QStringLiteral("x"));
    // ignoreMessage() is also a demand: Qt Test fails the test if the message never arrives. Two
    // keywords and one replacement line are logged as 2 and 2, and b appears with an empty
    // replacement.
    QTest::ignoreMessage(QtDebugMsg, "2 2");
    QTest::ignoreMessage(QtDebugMsg, "\"a\" \"x\"");
    QTest::ignoreMessage(QtDebugMsg, "\"b\" \"\"");
    views()->setCurrentIndex(0);
}

void TestRules::refusedSwitchIsUndoneWithoutConverting()
{
    fillRuleTable(rows({{"a", "x"}, {"", "y"}}));
    const Rows before = tableRows(rules());
    // Were the switch back converted, these boxes would replace the table.
    keywordBox()->setPlainText(QStringLiteral("k1\nk2"));
    replacementBox()->setPlainText(QStringLiteral("v1"));

    forgetWarnings();
    // The refusal sets the tab back to the table from within this call. That is itself a change
    // from text to table, and it must not start a conversion.
    views()->setCurrentIndex(1);
    QCOMPARE(views()->currentIndex(), 0);
    QCOMPARE(tableRows(rules()), before);
    QCOMPARE(keywordBox()->toPlainText(), QStringLiteral("k1\nk2"));
    QCOMPARE(replacementBox()->toPlainText(), QStringLiteral("v1"));
    checkWarnings({countWarningTitle}, {countWarningText});

    // The next switch converts again.
    type(rules(), 1, 0, QStringLiteral("b"));
    views()->setCurrentIndex(1);
    QCOMPARE(views()->currentIndex(), 1);
    QCOMPARE(keywordBox()->toPlainText(), QStringLiteral("a\nb"));
    QCOMPARE(replacementBox()->toPlainText(), QStringLiteral("x\ny"));
    // The successful switch adds no warning to the one already recorded.
    QCOMPARE(m_catcher->seen.size(), 1);
}

// Refusing the text does not keep the user in the text view: the table shows with its old rule,
// and the next switch overwrites the refused text with it.
void TestRules::refusedTextLeavesTableForNextSwitch()
{
    fillRuleTable(rows({{"a", "x"}}));
    views()->setCurrentIndex(1);
    keywordBox()->setPlainText(QStringLiteral("k"));
    replacementBox()->setPlainText(QStringLiteral("v1\nv2"));
    forgetWarnings();
    views()->setCurrentIndex(0);
    checkWarnings({countWarningTitle}, {countWarningText});
    QCOMPARE(tableRows(rules()), rows({{"a", "x"}, {"", ""}}));
    views()->setCurrentIndex(1);
    QCOMPARE(keywordBox()->toPlainText(), QStringLiteral("a"));
    QCOMPARE(replacementBox()->toPlainText(), QStringLiteral("x"));
}

void TestRules::rulesSurviveRoundTrip_data()
{
    QTest::addColumn<Rows>("table");
    const QString e;
    QTest::newRow("plain") << rows({{"a", "x"}, {"b", "y"}});
    QTest::newRow("empty last replacement") << rows({{"a", "x"}, {"b", ""}});
    QTest::newRow("empty replacements") << rows({{"a", ""}, {"b", ""}});
    QTest::newRow("blanks and special characters")
        << rows({{" a ", "\t"}, {"a\u00a0b", "\\n"}, {"中文", "替换"}});
}

void TestRules::rulesSurviveRoundTrip()
{
    // The blanks, the tab and the non-breaking space must come back untrimmed, and the typed
    // backslash with n must stay two characters.
    QFETCH(Rows, table);
    fillRuleTable(table);
    Rows expected = table;
    expected << QStringList{QString(), QString()};
    QCOMPARE(tableRows(rules()), expected);

    forgetWarnings();
    // The second round catches changes that add up, such as one more line feed per switch.
    for (int round = 0; round < 2; ++round) {
        views()->setCurrentIndex(1);
        views()->setCurrentIndex(0);
        QCOMPARE(tableRows(rules()), expected);
    }
    QCOMPARE(m_catcher->texts(), QStringList());
}

void TestRules::showRuleTableViewReportsRefusal()
{
    // The window lives in this thread, so the slot runs within invokeMethod() and shown is set on
    // return. A call that could not be made reads as false.
    auto show = [this] {
        bool shown = false;
        QMetaObject::invokeMethod(m_widget.get(), "showRuleTableView", Q_RETURN_ARG(bool, shown));
        return shown;
    };
    forgetWarnings();
    views()->setCurrentIndex(1);
    keywordBox()->setPlainText(QStringLiteral("a"));
    replacementBox()->setPlainText(QStringLiteral("x\ny"));
    QVERIFY2(!show(), "more replacement lines than keyword lines cannot be carried into the table");
    QCOMPARE(views()->currentIndex(), 0);
    QCOMPARE(tableRows(rules()), rows({{"", ""}}));
    // The table already shows after the refusal, so this second call has nothing to convert
    // although the boxes still hold the refused text.
    QVERIFY2(show(), "the table view already showing converts nothing and refuses nothing");

    // The table has only its entry row, so the switch leaves a in the keyword box and just the
    // replacements need correcting.
    views()->setCurrentIndex(1);
    replacementBox()->setPlainText(QStringLiteral("x"));
    QVERIFY2(show(), "matching lines are carried into the table");
    QCOMPARE(tableRows(rules()), rows({{"a", "x"}, {"", ""}}));
    QCOMPARE(m_catcher->texts(), QStringList{countWarningText});
}

// A line break pasted into a cell (LF, a Windows clipboard's CR LF, a lone CR) is written into the boxes as
// the typed \n that means the same, so it neither splits its rule nor shifts the later pairings.
void TestRules::lineBreaksInCellsSurviveRoundTrip_data()
{
    QTest::addColumn<Rows>("table");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QString>("replacements");

    QTest::newRow("LF in a keyword") << rows({{"k1\nk2", "R1"}, {"k2", "R2"}})
                                     << QStringLiteral("k1\\nk2\nk2") << QStringLiteral("R1\nR2");
    QTest::newRow("CR LF in a keyword") << rows({{"k1\r\nk2", "R1"}, {"k2", "R2"}})
                                        << QStringLiteral("k1\\nk2\nk2") << QStringLiteral("R1\nR2");
    QTest::newRow("CR in a keyword") << rows({{"k1\rk2", "R1"}, {"k2", "R2"}})
                                     << QStringLiteral("k1\\nk2\nk2") << QStringLiteral("R1\nR2");
    // The first replacement becomes x\ny\n with typed breaks, the second a single typed \n. The
    // one real line feed in the box is the one between the two rules.
    QTest::newRow("breaks in replacements") << rows({{"a", "x\r\ny\n"}, {"b", "\r\n"}})
                                            << QStringLiteral("a\nb") << QStringLiteral("x\\ny\\n\n\\n");
    QTest::newRow("typed backslash-n kept")
        << rows({{"a\\nb", "\\n"}, {"k2", "R2"}}) << QStringLiteral("a\\nb\nk2") << QStringLiteral("\\n\nR2");
    // The pasted break becomes a typed \n right behind a backslash that was already there, so the
    // box shows two backslashes and n. It has to be read back as a backslash and a break.
    QTest::newRow("backslash before a pasted break")
        << rows({{"a\\\nb", "R1"}, {"k2", "R2"}}) << QStringLiteral("a\\\\nb\nk2")
        << QStringLiteral("R1\nR2");
}

void TestRules::lineBreaksInCellsSurviveRoundTrip()
{
    QFETCH(Rows, table);
    QFETCH(QString, keywords);
    QFETCH(QString, replacements);

    fillRuleTable(table);
    // Rules are compared rather than cells, because the cells do change: a pasted break comes back
    // as a typed \n that means the same.
    const RuleList before = tableRules(rules());
    QCOMPARE(before.size(), table.size());

    forgetWarnings();
    views()->setCurrentIndex(1);
    QCOMPARE(views()->currentIndex(), 1);
    QCOMPARE(visible(rawText(keywordBox())), visible(keywords));
    QCOMPARE(visible(rawText(replacementBox())), visible(replacements));
    views()->setCurrentIndex(0);
    // A break that split its rule would add a row here.
    QCOMPARE(rules()->rowCount(), table.size() + 1);
    QCOMPARE(tableRules(rules()), before);
    QCOMPARE(m_catcher->texts(), QStringList());
}

// Ctrl+V into the cell editor, as the user pastes two lines copied elsewhere.
void TestRules::pastedKeywordSurvivesRoundTrip_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("LF") << QStringLiteral("k1\nk2");
    QTest::newRow("CR LF") << QStringLiteral("k1\r\nk2");
}

void TestRules::pastedKeywordSurvivesRoundTrip()
{
    QFETCH(QString, clipboard);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    fillRuleTable(rows({{"k0", "R1"}, {"k2", "R2"}}));

    rules()->setCurrentCell(0, 0);
    rules()->editItem(rules()->item(0, 0));
    // The view opens the editor as a child of its viewport, and for text it is a QLineEdit.
    auto* editor = rules()->viewport()->findChild<QLineEdit*>();
    QVERIFY2(editor, "the cell editor is open");
    editor->selectAll();
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return); // the delegate commits from the event loop
    // The cell keeps the break exactly as pasted, CR LF included. Only the rule made from it,
    // compared next, has a plain line feed in both cases.
    QTRY_COMPARE(visible(rules()->item(0, 0)->text()), visible(clipboard));

    const RuleList expected{{QStringLiteral("k1\nk2"), QStringLiteral("R1")},
                            {QStringLiteral("k2"), QStringLiteral("R2")}};
    QCOMPARE(tableRules(rules()), expected);
    forgetWarnings();
    views()->setCurrentIndex(1);
    views()->setCurrentIndex(0);
    QCOMPARE(tableRules(rules()), expected);
    QCOMPARE(m_catcher->texts(), QStringList());
}

// U+2028 and U+2029 are characters of the rule, but the boxes would show them as line breaks: the switch is
// refused and says why, and the table and the boxes stay as they were.
void TestRules::separatorsRefuseTheTextView_data()
{
    // Row and column name the cell that is to be current after the refusal. They count from 0
    // while the message counts from 1, so row 1 is announced as rule 2.
    QTest::addColumn<Rows>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("warning");

    const QString advice =
        QStringLiteral("文本视图会把它显示成换行，规则就会被改变，所以仍停留在表格视图。\n"
                       "请在表格视图中编辑这条规则；如果它应当是换行，请删掉这个字符，改为输入 \\n。");
    QTest::newRow("line separator in a keyword")
        << rows({{"a", "x"}, {"b\u2028c", "y"}}) << 1 << 0
        << QStringLiteral("第2条规则的被替换关键字含有字符 U+2028（行分隔符）。") + advice;
    QTest::newRow("paragraph separator in a replacement")
        << rows({{"a", "x\u2029"}, {"b", "y"}}) << 0 << 1
        << QStringLiteral("第1条规则的预替换内容含有字符 U+2029（段落分隔符）。") + advice;
    // Qt's text documents use U+FDD0 and U+FDD1 internally to mark where a frame begins and ends,
    // so such a character cannot be ordinary text there.
    QTest::newRow("frame mark") << rows({{"a\ufdd0", "x"}}) << 0 << 0
                                << QStringLiteral("第1条规则的被替换关键字含有字符 U+FDD0（非字符）。") +
                                       advice;
}

void TestRules::separatorsRefuseTheTextView()
{
    QFETCH(Rows, table);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, warning);

    fillRuleTable(table);
    keywordBox()->setPlainText(QStringLiteral("old"));
    replacementBox()->setPlainText(QStringLiteral("old"));
    const Rows before = tableRows(rules());

    forgetWarnings();
    views()->setCurrentIndex(1);
    QCOMPARE(views()->currentIndex(), 0);
    checkWarnings({countWarningTitle}, {warning});
    QCOMPARE(tableRows(rules()), before);
    QCOMPARE(rawText(keywordBox()), QStringLiteral("old"));
    QCOMPARE(rawText(replacementBox()), QStringLiteral("old"));
    // The refusal leads to the offending cell, so the user can correct it at once.
    QCOMPARE(rules()->currentRow(), row);
    QCOMPARE(rules()->currentColumn(), column);

    // Once the character is gone the switch converts again.
    type(rules(), row, column, QStringLiteral("z"));
    views()->setCurrentIndex(1);
    QCOMPARE(views()->currentIndex(), 1);
    QCOMPARE(m_catcher->seen.size(), 1);
}

// Apart from line breaks (written as \n) and the characters refused above, every character of the Basic
// Multilingual Plane goes into the boxes' document and comes back as it was, surrogates and all. The document
// alone: laying all of them out in the boxes would take the font machinery seconds.
void TestRules::everyOtherCharacterSurvivesTheDocument()
{
    QStringList cells;
    // 65536 codes in pieces of 512 make 128 cells. The last high surrogate, U+DBFF, ends one cell
    // and the first low one, U+DC00, begins the next, so surrogates stay unpaired within the
    // cells.
    constexpr uint perCell = 512;
    for (uint first = 0; first <= 0xffff; first += perCell) {
        QString cell;
        for (uint code = first; code < first + perCell; ++code) {
            // The four codes left out are the ones that refuse the switch to the text view.
            if (code != 0x2028 && code != 0x2029 && code != 0xfdd0 && code != 0xfdd1)
                cell += QChar(static_cast<ushort>(code));
        }
        cells << cell;
    }
    QTextDocument document;
    document.setPlainText(ruleTextFromCells(cells));
    const QStringList lines = ruleTextLines(plainTextFromDocumentText(document.toRawText()));
    QCOMPARE(lines.size(), cells.size());
    for (int i = 0; i < cells.size(); ++i) {
        // Line breaks are normalised on both sides, because the first cell's LF and CR come back
        // as typed \n.
        QVERIFY2(TypedRule::withLineBreaks(lines.at(i)) == TypedRule::withLineBreaks(cells.at(i)),
                 qPrintable(QStringLiteral("cell %1").arg(i)));
    }
}

// The same through the window, for the characters most likely to be mistaken for something else.
void TestRules::awkwardCharactersSurviveRoundTrip()
{
    QString awkward;
    // Both ends of a range are included. The low surrogate is listed before the high one so that
    // they do not join into a valid pair, and the refused characters lie in the gaps between
    // ranges.
    const QVector<QPair<uint, uint>> ranges{{0x00, 0x1f},     {0x7f, 0xa0},     {0xad, 0xad},
                                            {0x200b, 0x200f}, {0x202a, 0x202f}, {0x2060, 0x206f},
                                            {0xdc00, 0xdc00}, {0xd800, 0xd800}, {0xfdd2, 0xfdef},
                                            {0xfeff, 0xfeff}, {0xfff9, 0xffff}};
    for (const auto& range : ranges) {
        for (uint code = range.first; code <= range.second; ++code)
            awkward += QChar(static_cast<ushort>(code));
    }
    // A real surrogate pair and a typed \n are added to the lone surrogates and real breaks above.
    awkward += QStringLiteral("\U0001F600\\n");
    // The text is used as a whole keyword, as the tail of one and as a replacement, so it is tried
    // at the start of a cell as well as inside.
    fillRuleTable(Rows{{QStringLiteral("k") + awkward, awkward}, {awkward, QStringLiteral("x")}});
    const RuleList before = tableRules(rules());

    forgetWarnings();
    views()->setCurrentIndex(1);
    QCOMPARE(views()->currentIndex(), 1);
    views()->setCurrentIndex(0);
    QCOMPARE(m_catcher->texts(), QStringList());
    // Two rules and the entry row; a character taken for a line break would have added more.
    QCOMPARE(rules()->rowCount(), 3);
    const RuleList after = tableRules(rules());
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(visible(after.at(i).first), visible(before.at(i).first));
        QCOMPARE(visible(after.at(i).second), visible(before.at(i).second));
    }
}

// A keyword or replacement with a pasted line break rewrites a file as the typed \n does, from either view.
void TestRules::runWithPastedLineBreaks_data()
{
    QTest::addColumn<QString>("lineBreak");
    QTest::addColumn<bool>("fromTextView");

    const struct
    {
        const char* name;
        QString lineBreak;
    } breaks[] = {{"typed", QStringLiteral("\\n")},
                  {"LF", QStringLiteral("\n")},
                  {"CR LF", QStringLiteral("\r\n")},
                  {"CR", QStringLiteral("\r")}};
    // Four breaks in two views make eight rows, and a tag such as "CR LF, text view" names the
    // failing one.
    for (const auto& lineBreak : breaks) {
        QTest::addRow("%s, table view", lineBreak.name) << lineBreak.lineBreak << false;
        QTest::addRow("%s, text view", lineBreak.name) << lineBreak.lineBreak << true;
    }
}

void TestRules::runWithPastedLineBreaks()
{
    QFETCH(QString, lineBreak);
    QFETCH(bool, fromTextView);

    const QString path = m_dir->filePath(QStringLiteral("f.txt"));
    // The file mixes its line endings on purpose: CR LF inside the text the first keyword has to
    // match, and a lone LF before the end.
    QVERIFY(writeBytes(path, "a k1\r\nk2 k2\nend"));
    QMetaObject::invokeMethod(m_widget.get(), "addNameList0",
                              Q_ARG(PathList*, const_cast<PathList*>(&m_widget->mode1Paths())),
                              Q_ARG(QStringList, QStringList{path}));
    QMetaObject::invokeMethod(m_widget.get(), "addNameList1");
    m_widget->findChild<QTabWidget*>(QStringLiteral("tabWidget_1"))->setCurrentIndex(0);
    // The same break goes into the keyword and the replacement of the first rule. The second rule
    // has to find just the k2 that the first one leaves over.
    fillRuleTable(Rows{{QStringLiteral("k1") + lineBreak + QStringLiteral("k2"),
                        QStringLiteral("R1") + lineBreak + QStringLiteral("x")},
                       {QStringLiteral("k2"), QStringLiteral("R2")}});
    // The switch converts the rules, so the run starts with the text view showing them.
    if (fromTextView)
        views()->setCurrentIndex(1);

    forgetWarnings();
    auto* start = m_widget->findChild<QPushButton*>(QStringLiteral("pushButton_replace"));
    start->click();
    // The run goes on after click() returns, and the button's text announces its end; 20 seconds
    // is the limit for it.
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("开始替换(CTRL+SHIFT+H)【替换完成!】"), 20000);
    QCOMPARE(m_catcher->texts(), QStringList());
    // k1, CR LF and k2 become R1, CR LF and x, so the keyword matches whichever break it was
    // given. The remaining k2 becomes R2, and the lone LF before end is written as CR LF too.
    QCOMPARE(readBytes(path), QByteArray("a R1\r\nx R2\r\nend"));
}

void TestRules::gridEntryRowGetsItemInEveryColumn()
{
    addGridFiles(strings({"A.txt", "B.txt", "C.txt"}));
    // The keyword column and three files. The new entry row must have an item in each, not just in
    // the column typed into.
    QCOMPARE(grid()->columnCount(), 4);
    type(grid(), 0, 0, QStringLiteral("k"));
    QCOMPARE(grid()->rowCount(), 2);
    for (int c = 0; c < 4; ++c) {
        QVERIFY2(grid()->item(1, c), qPrintable(QStringLiteral("no item in column %1").arg(c)));
        QCOMPARE(grid()->item(1, c)->text(), QString());
    }
}

void TestRules::gridFileAddedLaterHasEmptyCells()
{
    // The keywords are typed while the grid has no file columns, so the file's column is added to
    // rows that already exist.
    type(grid(), rows({{"0", "0", "k1"}, {"1", "0", "k2"}}));
    addGridFiles(strings({"A.txt"}));
    QCOMPARE(grid()->horizontalHeaderItem(1)->text(), QStringLiteral("A.txt"));
    QCOMPARE(tableRows(grid()), rows({{"k1", ""}, {"k2", ""}, {"", ""}}));
    QVERIFY2(!grid()->item(0, 1) && !grid()->item(2, 1), "cells of a new column start without items");

    // Typing into such a cell creates its item; typing into the entry row grows the grid with items
    // everywhere.
    type(grid(), rows({{"1", "1", "a2"}, {"2", "1", "a3"}}));
    QCOMPARE(tableRows(grid()), rows({{"k1", ""}, {"k2", "a2"}, {"", "a3"}, {"", ""}}));
    QVERIFY2(grid()->item(3, 0) && grid()->item(3, 1), "the new entry row has items in every column");
    QVERIFY2(!grid()->item(0, 1), "an untouched cell still has no item");
}

void TestRules::gridRefusesEntryUnderMissingKeyword()
{
    addGridFiles(strings({"A.txt", "B.txt"}));
    forgetWarnings();
    // b in the last column is enough to grow row 1, but x and k are refused there while row 0 has
    // no keyword. Once top is typed the same x passes, so there are two warnings.
    type(grid(),
         rows({{"0", "2", "b"}, {"1", "1", "x"}, {"1", "0", "k"}, {"0", "0", "top"}, {"1", "1", "x"}}));
    QCOMPARE(tableRows(grid()), rows({{"top", "", "b"}, {"", "x", ""}, {"", "", ""}}));
    checkWarnings({entryWarningTitle, entryWarningTitle}, {entryWarningText, entryWarningText});
}

void TestRules::gridRemoveColumnKeepsFilesPaired_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("remainingFiles");
    QTest::addColumn<QString>("keywordHeader");

    QTest::newRow("first file") << 1 << strings({"B.txt", "C.txt"}) << QStringLiteral("关键字");
    QTest::newRow("middle file") << 2 << strings({"A.txt", "C.txt"}) << QStringLiteral("关键字");
    QTest::newRow("last file") << 3 << strings({"A.txt", "B.txt"}) << QStringLiteral("关键字");
    // Removing the keyword column drops the first file from the list, and its column takes over as
    // the keyword column under its old heading. B.txt and C.txt thus remain at columns 1 and 2.
    QTest::newRow("keyword column") << 0 << strings({"B.txt", "C.txt"}) << QStringLiteral("A.txt");
}

void TestRules::gridRemoveColumnKeepsFilesPaired()
{
    QFETCH(int, column);
    QFETCH(QStringList, remainingFiles);
    QFETCH(QString, keywordHeader);

    const QStringList paths = addGridFiles(strings({"A.txt", "B.txt", "C.txt"}));
    // Each file's cell names its file, so a pairing can be read off the grid.
    type(grid(), rows({{"0", "0", "k"}, {"0", "1", "A.txt"}, {"0", "2", "B.txt"}, {"0", "3", "C.txt"}}));
    grid()->setCurrentCell(0, column);
    click("pushButton_list2_RemoveColumn");

    // The path at index c - 1 belongs to column c. A mismatch would send one file's replacements
    // into another.
    const PathList& files = m_widget->mode2Paths();
    QCOMPARE(files.size(), remainingFiles.size());
    QCOMPARE(grid()->columnCount(), files.size() + 1);
    QCOMPARE(grid()->horizontalHeaderItem(0)->text(), keywordHeader);
    for (int c = 1; c < grid()->columnCount(); ++c) {
        const QString name = remainingFiles.at(c - 1);
        QCOMPARE(files.at(c - 1), m_dir->filePath(name));
        QCOMPARE(grid()->horizontalHeaderItem(c)->text(), name);
        QCOMPARE(grid()->item(0, c)->text(), name);
    }
}

void TestRules::gridRemoveLastColumnClears()
{
    addGridFiles(strings({"A.txt"}));
    type(grid(), rows({{"0", "0", "k"}, {"0", "1", "a"}}));
    grid()->setCurrentCell(0, 1);
    click("pushButton_list2_RemoveColumn");
    QCOMPARE(m_widget->mode2Paths().size(), 0);
    QCOMPARE(tableRows(grid()), rows({{"k"}, {""}}));

    // With no current cell the button must do nothing.
    grid()->setCurrentCell(-1, -1);
    click("pushButton_list2_RemoveColumn");
    QCOMPARE(tableRows(grid()), rows({{"k"}, {""}}));

    // The keyword column is the last one now. Removing it does not leave a grid without columns:
    // it starts over with one empty cell, and k is gone.
    grid()->setCurrentCell(1, 0);
    click("pushButton_list2_RemoveColumn");
    QCOMPARE(tableRows(grid()), rows({{""}}));
    QVERIFY2(!grid()->horizontalHeaderItem(0), "the new keyword column shows the view's default numbering");
}

void TestRules::gridRemoveRow()
{
    addGridFiles(strings({"A.txt", "B.txt"}));
    type(grid(), rows({{"0", "0", "k1"}, {"0", "1", "a1"}, {"1", "0", "k2"}, {"1", "2", "b2"}}));

    grid()->setCurrentCell(-1, -1);
    click("pushButton_list2_RemoveRow");
    QCOMPARE(tableRows(grid()), rows({{"k1", "a1", ""}, {"k2", "", "b2"}, {"", "", ""}}));

    // The whole row goes, whichever of its cells is current, and the file list is untouched as
    // long as a row remains.
    grid()->setCurrentCell(0, 2);
    click("pushButton_list2_RemoveRow");
    QCOMPARE(tableRows(grid()), rows({{"k2", "", "b2"}, {"", "", ""}}));
    QCOMPARE(m_widget->mode2Paths().size(), 2);

    // First the entry row is removed, then the one row left. Taking away the last row resets the
    // grid completely, files included.
    grid()->setCurrentCell(1, 0);
    click("pushButton_list2_RemoveRow");
    grid()->setCurrentCell(0, 0);
    click("pushButton_list2_RemoveRow");
    QCOMPARE(tableRows(grid()), rows({{""}}));
    QCOMPARE(m_widget->mode2Paths().size(), 0);
}

void TestRules::gridToolTipShowsFullPath()
{
    const QStringList paths = addGridFiles(strings({"A.txt", "B.txt"}));
    auto hover = [this](int column) {
        QToolTip::hideText();
        // A tool tip does not disappear the moment it is hidden, and one left over would be taken
        // for the new answer. If it stays, the text returned matches no expected value.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("<the previous tool tip stayed>");
        // The slot is called directly, so no mouse has to be moved over the grid.
        QMetaObject::invokeMethod(m_widget.get(), "on_tableWidget_list2_cellEntered", Q_ARG(int, 0),
                                  Q_ARG(int, column));
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The keyword column has no path, and neither has column 3, which lies beyond the two files.
    QCOMPARE(hover(0), QString());
    QCOMPARE(hover(1), paths.at(0));
    QCOMPARE(hover(2), paths.at(1));
    QCOMPARE(hover(3), QString());

    grid()->setCurrentCell(0, 1);
    click("pushButton_list2_RemoveColumn");
    // Once the first file is gone column 1 must show the second one's path, and column 2 nothing.
    QCOMPARE(hover(1), paths.at(1));
    QCOMPARE(hover(2), QString());
}

void TestRules::clearAllResetsGridAndTable()
{
    fillRuleTable(rows({{"a", "x"}, {"b", "y"}}));
    // The round trip puts the rules into the boxes, so that the checks further down can tell that
    // clearing leaves the text there.
    views()->setCurrentIndex(1);
    views()->setCurrentIndex(0);
    addGridFiles(strings({"A.txt", "B.txt"}));
    type(grid(), rows({{"0", "0", "k"}, {"0", "2", "b"}}));

    click("pushButton_ClearAll");
    QCOMPARE(tableRows(rules()), rows({{"", ""}}));
    QCOMPARE(tableRows(grid()), rows({{""}}));
    QVERIFY2(rules()->item(0, 0) && rules()->item(0, 1) && grid()->item(0, 0), "fresh items to type into");
    // Here the keyword heading is set again, whereas removing the last column leaves the grid
    // without one.
    QCOMPARE(grid()->horizontalHeaderItem(0)->text(), QStringLiteral("关键字"));
    QCOMPARE(m_widget->mode2Paths().size(), 0);
    QCOMPARE(keywordBox()->toPlainText(), QStringLiteral("a\nb"));
    QCOMPARE(replacementBox()->toPlainText(), QStringLiteral("x\ny"));

    // Both grow again from their fresh entry rows.
    type(rules(), 0, 0, QStringLiteral("c"));
    type(grid(), 0, 0, QStringLiteral("k"));
    QCOMPARE(rules()->rowCount(), 2);
    QCOMPARE(grid()->rowCount(), 2);
}

QTEST_MAIN(TestRules)
#include "tst_rules.moc"
