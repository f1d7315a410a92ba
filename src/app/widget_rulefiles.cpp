/*
 * Moves replacement rules between CSV-like files and the two places where they are edited: the
 * Mode 1 rules, shown as a table or as two text boxes, and the Mode 2 grid with one column per
 * file. An import picks a file, parses it, asks before replacing rules and then fills the widgets,
 * so a refusal or a cancel at any earlier step leaves them as they were. An export collects rows
 * of strings and hands them to one shared writer, which reports the result. The last table row is
 * an empty entry row, left out when reading and put back when filling.
 */
#include "ui_widget.h"
#include "widget.h"

#include "headerfitpause.h"
#include "lastfolder.h"
#include "rulefilemessages.h"
#include "ruleheaderrow.h"
#include "ruletablefile.h"
#include "ruletext.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTextDocument>

namespace {

// Index of the text view in tabWidget_2; import and export look at the current page to decide
// whether the boxes or the table hold the rules.
constexpr int textViewPage = 1;

// A cell without an item gives a null pointer from item(), so it reads as empty text here.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Starts from the raw text because toPlainText() would turn no-break spaces into ordinary ones and
// so alter a rule.
QString boxText(const QPlainTextEdit* box)
{
    return plainTextFromDocumentText(box->document()->toRawText());
}

// Returns an empty string when the user cancels, which callers take as the end of the action.
QString chooseRuleFile(QWidget* parent, bool forSaving)
{
    const LastFolder lastFolder(QStringLiteral("rules"));
    QFileDialog dialog(
        parent, forSaving ? Widget::tr("导出规则") : Widget::tr("导入规则"), lastFolder.folder(),
        forSaving ? Widget::tr("CSV 文件(*.csv)") : Widget::tr("规则文件(*.csv *.txt *.tsv);;所有文件(*.*)"));
    if (forSaving) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.selectFile(Widget::tr("规则.csv"));
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // Reached only after a file was accepted, so a cancelled dialog does not change the remembered
    // folder.
    lastFolder.remember(dialog.selectedFiles().first());
    return dialog.selectedFiles().first();
}

// Import replaces what the table (or the text view, or the grid) holds: asked first where that is anything.
bool replacingAgreed(QWidget* parent, int rulesHeld)
{
    if (rulesHeld == 0)
        return true;
    // No is the default button, so pressing Enter by reflex keeps the existing rules.
    return QMessageBox::question(parent, Widget::tr("导入规则"),
                                 Widget::tr("导入的规则将取代现有的 %1 条规则。要导入吗？").arg(rulesHeld),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// A first row of column titles is left out where the user says so; a first rule that only looks like one
// stays.
void askAboutHeaderRow(QWidget* parent, QVector<QStringList>* rows)
{
    // The empty check has to come first, because first() needs at least one row.
    if (rows->isEmpty() || !RuleHeaderRow::looksLikeHeader(rows->first()))
        return;
    const QString text = Widget::tr("文件的第 1 行“%1”像是列标题，而不是规则。导入时跳过这一行吗？")
                             .arg(rows->first().join(QLatin1Char(',')));
    if (QMessageBox::question(parent, Widget::tr("导入规则"), text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) == QMessageBox::Yes)
        rows->removeFirst();
}

// Looks at every column, so a row with a replacement but no keyword also counts as something the
// user could lose.
bool rowHoldsText(const QTableWidget* table, int row)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        if (!cellText(table, row, column).isEmpty())
            return true;
    }
    return false;
}

// The lines of the text view, where it holds anything but line breaks.
int rulesIn(const QPlainTextEdit* keywords, const QPlainTextEdit* replacements)
{
    const QString keywordText = boxText(keywords);
    const QString replacementText = boxText(replacements);
    if (QString(keywordText + replacementText).remove(QLatin1Char('\n')).isEmpty())
        return 0;
    // The boxes may differ in length, and the longer one counts: three keyword lines beside five
    // replacement lines make five rules.
    return qMax(ruleTextLines(keywordText).size(), ruleTextLines(replacementText).size());
}

// The rows above the entry row that hold anything.
int rulesIn(const QTableWidget* table)
{
    int rules = 0;
    for (int row = 0; row < table->rowCount() - 1; ++row) {
        if (rowHoldsText(table, row))
            ++rules;
    }
    return rules;
}

// A line number above 0 is named in the message; with 0 the problem concerns the file as a whole
// and only the path and reason appear.
void refuseImport(QWidget* parent, const QString& path, const RuleTableFile::Problem& problem)
{
    const QString text =
        problem.line > 0 ? Widget::tr("无法导入 %1：第 %2 行：%3")
                               .arg(QDir::toNativeSeparators(path))
                               .arg(problem.line)
                               .arg(problem.message)
                         : Widget::tr("无法导入 %1：%2").arg(QDir::toNativeSeparators(path), problem.message);
    QMessageBox::warning(parent, Widget::tr("导入规则"), text);
}

// The owner both parents the actions and lists them for its context menu, while window is the
// connection's context, so the callbacks end with it. The same object names are given on four
// widgets, so a lookup by name has to start at the owner.
void addRuleFileActions(QWidget* owner, QWidget* window, const std::function<void()>& import,
                        const std::function<void()>& exportRules)
{
    auto* importAction = new QAction(Widget::tr("导入规则…"), owner);
    importAction->setObjectName(QStringLiteral("importRulesAction"));
    auto* exportAction = new QAction(Widget::tr("导出规则…"), owner);
    exportAction->setObjectName(QStringLiteral("exportRulesAction"));
    QObject::connect(importAction, &QAction::triggered, window, import);
    QObject::connect(exportAction, &QAction::triggered, window, exportRules);
    owner->addActions({importAction, exportAction});
}

} // namespace

// The rule table and the grid offer only these two; a text box keeps its own menu (undo, copy, paste) and
// gets them below it.
void Widget::setUpRuleFiles()
{
    ruleFileMessages.reset(new RuleFileMessages);
    // Installed before the actions are made, since tr() looks a text up at the moment it is
    // called. Installing takes no ownership, so the member has to keep the object alive.
    QCoreApplication::installTranslator(ruleFileMessages.get());
    const auto importMode1 = [this] { importRules(); };
    const auto exportMode1 = [this] { exportRules(); };
    ui->tableWidget_key->setContextMenuPolicy(Qt::ActionsContextMenu);
    addRuleFileActions(ui->tableWidget_key, this, importMode1, exportMode1);
    ui->tableWidget_list2->setContextMenuPolicy(Qt::ActionsContextMenu);
    addRuleFileActions(
        ui->tableWidget_list2, this, [this] { importGrid(); }, [this] { exportGrid(); });
    for (QPlainTextEdit* box : {ui->plainTextEdit_s1, ui->plainTextEdit_s2}) {
        addRuleFileActions(box, this, importMode1, exportMode1);
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, [box](const QPoint& at) {
            // The caller owns the standard menu, so it is deleted when the handler ends; the added
            // actions belong to the box and stay for the next menu.
            std::unique_ptr<QMenu> menu(box->createStandardContextMenu(at));
            menu->addSeparator();
            menu->addActions(box->actions());
            // A scroll area reports this position in viewport coordinates, so the viewport does
            // the mapping, not the box.
            menu->exec(box->viewport()->mapToGlobal(at));
        });
    }
}

void Widget::importRules()
{
    const QString path = chooseRuleFile(this, false);
    if (path.isEmpty())
        return;
    QVector<QStringList> rows;
    RuleTableFile::Problem problem;
    // Parsing comes before the question about replacing, so the user is not asked to give up rules
    // for a file that cannot be read.
    if (!RuleTableFile::readRules(path, &rows, &problem))
        return refuseImport(this, path, problem);
    const bool textView = ui->tabWidget_2->currentIndex() == textViewPage;
    const int rulesHeld =
        textView ? rulesIn(ui->plainTextEdit_s1, ui->plainTextEdit_s2) : rulesIn(ui->tableWidget_key);
    if (!replacingAgreed(this, rulesHeld))
        return;
    askAboutHeaderRow(this, &rows);
    // Only the boxes are filled here; the table takes the rules over when the view next switches
    // to it, as a Mode 1 run also makes it do.
    if (textView) {
        QStringList keywords;
        QStringList replacements;
        for (const QStringList& row : qAsConst(rows)) {
            // value() gives an empty string for a missing cell, so both lists get one entry per
            // row and the lines stay paired.
            keywords << row.value(0);
            replacements << row.value(1);
        }
        ui->plainTextEdit_s1->setPlainText(ruleTextFromLines(keywords));
        ui->plainTextEdit_s2->setPlainText(ruleTextFromLines(replacements));
        return;
    }
    // The file's keywords are never empty, so no row is refused on the way in.
    QTableWidget* table = ui->tableWidget_key;
    const HeaderFitPause fitOnceFilled(table->horizontalHeader());
    // The full size is set first: three rules give four rows, with rule rows 0 to 2 and entry row
    // 3. The item-changed slot then never sees text in the last row and adds no further one.
    table->setRowCount(rows.size() + 1);
    for (int row = 0; row < rows.size(); ++row) {
        // Rows are filled from the top because the item-changed slot refuses text whose row above
        // has no keyword yet.
        table->setItem(row, 0, new QTableWidgetItem(rows.at(row).value(0)));
        table->setItem(row, 1, new QTableWidgetItem(rows.at(row).value(1)));
    }
    // This row may still hold an old rule when the table shrinks, so fresh empty items overwrite
    // it. If the header was the file's sole row, it is row 0.
    table->setItem(rows.size(), 0, new QTableWidgetItem);
    table->setItem(rows.size(), 1, new QTableWidgetItem);
}

void Widget::exportRules()
{
    QVector<QStringList> rows;
    if (ui->tabWidget_2->currentIndex() == textViewPage) {
        const QStringList keywords = ruleTextLines(boxText(ui->plainTextEdit_s1));
        QStringList replacements = ruleTextLines(boxText(ui->plainTextEdit_s2));
        // Checked before a file is chosen. The loop below indexes both lists by the keyword count,
        // so it relies on this pairing having succeeded.
        if (!pairRuleLines(keywords, &replacements)) {
            QMessageBox::warning(this, tr("警告!"), tr("关键字与预替换内容数量不相同,请检查!"));
            return;
        }
        for (int i = 0; i < keywords.size(); ++i)
            rows.append({keywords.at(i), replacements.at(i)});
    } else {
        const QTableWidget* table = ui->tableWidget_key;
        for (int row = 0; row < table->rowCount() - 1; ++row)
            rows.append({cellText(table, row, 0), cellText(table, row, 1)});
    }
    const QString path = chooseRuleFile(this, true);
    if (!path.isEmpty())
        writeRuleFile(path, rows, QString());
}

// Says where the file went, or why it could not be written; note adds what the user should know about it.
void Widget::writeRuleFile(const QString& path, const QVector<QStringList>& rows, const QString& note)
{
    QString error;
    if (!RuleTableFile::write(path, rows, &error)) {
        QMessageBox::warning(this, tr("导出规则"),
                             tr("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    QString text = tr("规则已导出到 %1").arg(QDir::toNativeSeparators(path));
    if (!note.isEmpty())
        text += QLatin1Char('\n') + note;
    QMessageBox::information(this, tr("导出规则"), text);
}

// The grid's files join the Mode 2 list; the keywords and each named file's replacements replace the rows.
void Widget::importGrid()
{
    const QString path = chooseRuleFile(this, false);
    if (path.isEmpty())
        return;
    QStringList files;
    QVector<QStringList> rows;
    RuleTableFile::Problem problem;
    if (!RuleTableFile::readGrid(path, &files, &rows, &problem))
        return refuseImport(this, path, problem);
    // Each named file must exist before the list or the grid is touched; the reported line is 1
    // because the names stand in the header.
    for (const QString& file : qAsConst(files)) {
        if (!QFileInfo(file).isFile()) {
            problem.line = 1;
            problem.message = tr("表头中的文件不存在：%1").arg(QDir::toNativeSeparators(file));
            return refuseImport(this, path, problem);
        }
    }
    if (!replacingAgreed(this, rulesIn(ui->tableWidget_list2)))
        return;
    // The files must be in nameList2 before the lookup below, which derives each one's grid column
    // from its position there.
    addNameList0(&nameList2, files);
    addNameList2();
    QVector<int> columns;
    for (const QString& file : qAsConst(files)) {
        // Canonical paths match a file even if the list spells its path differently. With a list
        // of a, b, c and a header naming c, a, columns becomes 3, 1; 0 means not found, as column
        // 0 holds the keywords.
        const QString identity = QFileInfo(file).canonicalFilePath();
        int column = 0;
        for (int i = 0; i < nameList2.size() && column == 0; ++i) {
            if (QFileInfo(nameList2.at(i)).canonicalFilePath() == identity)
                column = i + 1;
        }
        columns.append(column);
    }
    QTableWidget* grid = ui->tableWidget_list2;
    const HeaderFitPause fitOnceFilled(grid->horizontalHeader());
    // Empties the columns of listed files that the imported grid does not name, too; headers and
    // column count stay.
    grid->clearContents();
    grid->setRowCount(rows.size() + 1);
    // Runs to rows.size() inclusive to cover the entry row. Every cell gets an item, since the
    // filling below calls item() without a null check.
    for (int row = 0; row <= rows.size(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column)
            grid->setItem(row, column, new QTableWidgetItem);
    }
    for (int row = 0; row < rows.size(); ++row) {
        grid->item(row, 0)->setText(rows.at(row).value(0));
        for (int file = 0; file < files.size(); ++file) {
            // Cell 0 of a row is the keyword, so file n has its text in cell n + 1. With columns
            // 3, 1 a row k, x, y puts x in column 3 and y in column 1; a 0 is skipped, or it would
            // overwrite the keyword.
            if (columns.at(file) > 0)
                grid->item(row, columns.at(file))->setText(rows.at(row).value(file + 1));
        }
    }
}

// The grid's files by their names relative to the grid file, where they are in its folder, so that the folder
// can be moved or copied with the grid and imported again.
void Widget::exportGrid()
{
    // The path is needed first here, because the header names depend on where the grid file will
    // be.
    const QString path = chooseRuleFile(this, true);
    if (path.isEmpty())
        return;
    const QTableWidget* grid = ui->tableWidget_list2;
    QStringList header{tr("关键字")};
    int outside = 0;
    for (const QString& file : nameList2.paths()) {
        header << RuleTableFile::gridHeaderName(path, file);
        if (QDir::isAbsolutePath(header.last()))
            ++outside;
    }
    QVector<QStringList> rows{header};
    for (int row = 0; row < grid->rowCount() - 1; ++row) {
        QStringList cells;
        // Inclusive bound: the keyword column plus one per file, so two files give cells 0 to 2,
        // matching the header's length.
        for (int column = 0; column <= nameList2.size(); ++column)
            cells << cellText(grid, row, column);
        rows.append(cells);
    }
    // Files outside the folder do not stop the export; the grid is written and their number goes
    // into the note.
    writeRuleFile(path, rows,
                  outside == 0 ? QString()
                               : tr("其中 %1 个文件不在该文件所在的文件夹中，表头写的是完整路径，"
                                    "这样的表格不能再导入；请把表格保存到这些文件所在的文件夹。")
                                     .arg(outside));
}
