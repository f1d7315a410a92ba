#include "ui_widget.h"
#include "widget.h"

#include "headerfitpause.h"
#include "ruletext.h"

#include <QCursor>
#include <QDebug>
#include <QMessageBox>
#include <QTextDocument>
#include <QToolTip>

namespace {

constexpr int tableViewPage = 0;
constexpr int textViewPage = 1;

// A cell that holds no item (a file column added after its rows were typed) reads as empty.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

void warn(QWidget* window, const QString& title, const QString& text)
{
    QMessageBox::warning(window, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// The table always ends in an empty row where the next rule is typed; once that row is used, a new one
// follows. Every placed item passes through the item-changed slot, which ignores empty items.
void appendEntryRow(QTableWidget* table)
{
    const int row = table->rowCount();
    table->setRowCount(row + 1);
    for (int column = 0; column < table->columnCount(); ++column)
        table->setItem(row, column, new QTableWidgetItem);
}

void growIfEntryRow(QTableWidget* table, int row)
{
    if (row == table->rowCount() - 1)
        appendEntryRow(table);
}

// Names the character, where it stands and why the text view cannot take it, and what to do instead.
QString textBoxBreakWarning(const TextBoxBreak& found)
{
    const ushort code = found.character.unicode();
    QString name = QStringLiteral("U+") + QString::number(code, 16).toUpper();
    if (code == QChar::LineSeparator)
        name += Widget::tr("（行分隔符）");
    else if (code == QChar::ParagraphSeparator)
        name += Widget::tr("（段落分隔符）");
    else
        name += Widget::tr("（非字符）");
    const QString column = found.column == 0 ? Widget::tr("被替换关键字") : Widget::tr("预替换内容");
    return Widget::tr(
               "第%1条规则的%2含有字符 %3。文本视图会把它显示成换行，规则就会被改变，所以仍停留在表格视图。\n"
               "请在表格视图中编辑这条规则；如果它应当是换行，请删掉这个字符，改为输入 \\n。")
        .arg(found.row + 1)
        .arg(column, name);
}

QString boxText(const QPlainTextEdit* box)
{
    return plainTextFromDocumentText(box->document()->toRawText());
}

} // namespace

// Rule table and Mode-2 grid alike: a rule needs a keyword above it, so text typed under a row without one is
// refused and emptied. Empty text (an erased cell, a freshly placed item) is never checked.
bool Widget::ruleEntryAccepted(QTableWidgetItem* item)
{
    if (item->text().isEmpty())
        return false;
    const QTableWidget* table = item->tableWidget();
    const int row = item->row();
    if (row > 0 && cellText(table, row - 1, 0).isEmpty()) {
        warn(this, tr("警告"), tr("上一条[被替换关键字]为空,请补充!"));
        item->setText(QString());
        return false;
    }
    return true;
}

void Widget::on_tableWidget_key_itemChanged(QTableWidgetItem* item)
{
    if (ruleEntryAccepted(item))
        growIfEntryRow(ui->tableWidget_key, item->row());
}

void Widget::on_pushButton_key_Remove_clicked()
{
    QTableWidget* rules = ui->tableWidget_key;
    const int row = rules->currentRow();
    if (row != -1)
        rules->removeRow(row);
    if (rules->rowCount() == 0)
        on_pushButton_key_Clear_clicked();
}

void Widget::on_pushButton_key_Clear_clicked()
{
    QTableWidget* rules = ui->tableWidget_key;
    rules->setRowCount(1);
    rules->setItem(0, 0, new QTableWidgetItem);
    rules->setItem(0, 1, new QTableWidgetItem);
}

void Widget::on_tabWidget_2_currentChanged(int index)
{
    // The handler's own switch back after a refused conversion is not a switch to convert.
    if (!viewSyncEnabled) {
        viewSyncEnabled = true;
        return;
    }
    if (index == textViewPage)
        convertRuleTableToText();
    else if (index == tableViewPage)
        ruleTextRefused = !convertRuleTextToTable();
}

bool Widget::showRuleTableView()
{
    ruleTextRefused = false;
    ui->tabWidget_2->setCurrentIndex(tableViewPage);
    return !ruleTextRefused;
}

void Widget::convertRuleTableToText()
{
    QTableWidget* rules = ui->tableWidget_key;
    const int rowCount = rules->rowCount();
    if (rowCount <= 1)
        return;
    // The switch back is the handler's own and converts nothing; the boxes keep their text.
    auto refuse = [this](const QString& why) {
        viewSyncEnabled = false;
        ui->tabWidget_2->setCurrentIndex(tableViewPage);
        warn(this, tr("警告!"), why);
    };
    // A last rule without keyword has no line of its own in the keyword box: the boxes would not pair up.
    if (cellText(rules, rowCount - 2, 0).isEmpty())
        return refuse(tr("关键字与预替换内容数量不相同,请检查!"));

    QStringList keywords;
    QStringList replacements;
    for (int row = 0; row < rowCount - 1; ++row) {
        keywords << cellText(rules, row, 0);
        replacements << cellText(rules, row, 1);
    }
    const TextBoxBreak unshowable = firstTextBoxBreak(keywords, replacements);
    if (unshowable.row != -1) {
        rules->setCurrentCell(unshowable.row, unshowable.column);
        return refuse(textBoxBreakWarning(unshowable));
    }
    viewSyncEnabled = true;
    ui->plainTextEdit_s1->setPlainText(ruleTextFromCells(keywords));
    ui->plainTextEdit_s2->setPlainText(ruleTextFromCells(replacements));
}

// Returns false when the boxes hold more replacement lines than keyword lines; the table is then left alone.
bool Widget::convertRuleTextToTable()
{
    const QString keywordText = boxText(ui->plainTextEdit_s1);
    if (keywordText.isEmpty())
        return true;
    const QStringList keywords = ruleTextLines(keywordText);
    QStringList replacements = ruleTextLines(boxText(ui->plainTextEdit_s2));
    if (!pairRuleLines(keywords, &replacements)) {
        warn(this, tr("警告!"), tr("关键字与预替换内容数量不相同,请检查!"));
        return false;
    }
    qDebug() << keywords.size() << replacements.size();

    // Every placed item goes through the item-changed slot, so a line under an empty keyword line is refused
    // there just as if it had been typed.
    QTableWidget* rules = ui->tableWidget_key;
    viewSyncEnabled = true;
    rules->setRowCount(keywords.size() + 1);
    const HeaderFitPause fitOnceFilled(rules->horizontalHeader());
    for (int i = 0; i < keywords.size(); ++i) {
        qDebug() << keywords.at(i) << replacements.at(i);
        rules->setItem(i, 0, new QTableWidgetItem(keywords.at(i)));
        rules->setItem(i, 1, new QTableWidgetItem(replacements.at(i)));
    }
    rules->setItem(keywords.size(), 0, new QTableWidgetItem);
    rules->setItem(keywords.size(), 1, new QTableWidgetItem);
    return true;
}

void Widget::on_tableWidget_list2_itemChanged(QTableWidgetItem* item)
{
    if (ruleEntryAccepted(item))
        growIfEntryRow(ui->tableWidget_list2, item->row());
}

void Widget::on_pushButton_list2_RemoveRow_clicked()
{
    QTableWidget* grid = ui->tableWidget_list2;
    const int row = grid->currentRow();
    if (row != -1)
        grid->removeRow(row);
    if (grid->rowCount() == 0)
        on_pushButton_list2_Clear_clicked();
}

// Column c >= 1 belongs to file c - 1. Removing column 0 lets the first file column take over as keywords, so
// the first file goes with it and every remaining column stays paired with its own file.
void Widget::on_pushButton_list2_RemoveColumn_clicked()
{
    QTableWidget* grid = ui->tableWidget_list2;
    const int column = grid->currentColumn();
    if (column != -1) {
        grid->removeColumn(column);
        const int file = column >= 1 ? column - 1 : 0;
        if (file < nameList2.size())
            nameList2.removeAt(file);
    }
    if (grid->columnCount() == 0)
        on_pushButton_list2_Clear_clicked();
}

void Widget::on_pushButton_list2_Clear_clicked()
{
    QTableWidget* grid = ui->tableWidget_list2;
    grid->setRowCount(1);
    grid->setColumnCount(1);
    grid->setItem(0, 0, new QTableWidgetItem);
    nameList2.clear();
}

void Widget::on_tableWidget_list2_cellEntered(int, int column)
{
    const int file = column - 1;
    if (column <= 0 || file >= nameList2.size())
        return;
    QToolTip::showText(QCursor::pos(), nameList2.at(file));
}
