/*
 * Turns kept runs into table rows and offers to undo the selected one. showRuns() copies the list
 * into m_runs, and row n of the table stands for m_runs[n]; the button's handler and
 * selectionChanged() both look a run up by that index, so the rows must not be sorted apart from
 * the list. An undo only leaves here as a signal with the run's folder, and the rows keep their
 * old state until showRuns() is called again.
 */
#include "historydialog.h"

#include "runcountstext.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int rulesShown = 3;

QString modeText(int mode)
{
    switch (mode) {
    case 1:
        return HistoryDialog::tr("方式1");
    case 2:
        return HistoryDialog::tr("方式2");
    default:
        break;
    }
    return HistoryDialog::tr("—");
}

// The order decides: a read error hides the other states, and an undone run is not also called
// unfinished. A finished run gets an empty cell.
QString stateText(const RunHistory::Run& run)
{
    if (!run.error.isEmpty())
        return HistoryDialog::tr("无法读取");
    if (run.undone)
        return HistoryDialog::tr("已撤销");
    return run.finished ? QString() : HistoryDialog::tr("未完成");
}

QString rulesText(const QStringList& rules)
{
    // Five rules give the first three, then "; …（共 5 条）": the number is the total, not how many
    // are left out.
    QString text = QStringList(rules.mid(0, rulesShown)).join(QLatin1String("; "));
    if (rules.size() > rulesShown)
        text += HistoryDialog::tr("; …（共 %1 条）").arg(rules.size());
    return text;
}

// Where the run's files lie: the folder that holds them all, or the first one's folder and "等" where they
// share no more than a root.
QString foldersText(const RunHistory::Run& run)
{
    const QString common = run.filesFolder;
    if (!common.isEmpty() && !QDir(common).isRoot())
        return QDir::toNativeSeparators(common);
    if (run.firstFolder.isEmpty())
        return HistoryDialog::tr("—");
    return QDir::toNativeSeparators(run.firstFolder) + HistoryDialog::tr(" 等");
}

QTableWidgetItem* item(const QString& text, const QString& toolTip = QString())
{
    auto* cell = new QTableWidgetItem(text);
    // Without a tool tip of its own a cell repeats its text, so that a column too narrow for it
    // can still be read.
    cell->setToolTip(toolTip.isEmpty() ? text : toolTip);
    return cell;
}

} // namespace

HistoryDialog::HistoryDialog(QWidget* parent)
    : QDialog(parent), m_table(new QTableWidget(this)), m_undo(new QPushButton(tr("撤销此次替换"), this))
{
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(tr("替换记录"));
    resize(980, 420);
    m_table->setObjectName(QStringLiteral("historyTable"));
    m_table->setColumnCount(6);
    m_table->setHorizontalHeaderLabels(
        {tr("时间"), tr("方式"), tr("文件"), tr("文件夹"), tr("规则"), tr("状态")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all sections, which would otherwise set this column back to its
    // contents' width.
    m_table->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    m_undo->setObjectName(QStringLiteral("undoButton"));
    m_undo->setEnabled(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // ActionRole keeps the dialog open on a click; only Close reaches reject().
    buttons->addButton(m_undo, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_undo, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        if (row >= 0 && row < m_runs.size())
            emit undoRequested(m_runs.at(row).folder);
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &HistoryDialog::selectionChanged);

    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(this);
    where->setObjectName(QStringLiteral("historyHint"));
    where->setText(tr("保留最近 20 次替换、至多 1 GB 的原内容；选中一次替换可以撤销。"));
    layout->addWidget(where);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
}

void HistoryDialog::showRuns(const QVector<RunHistory::Run>& runs)
{
    // Read before m_runs is replaced, as the current row still refers to the old list.
    const QString selected =
        m_table->currentRow() >= 0 ? m_runs.value(m_table->currentRow()).folder : QString();
    // Set before the rows are filled, because selectRow() below can run selectionChanged(), which
    // reads m_runs.
    m_runs = runs;
    m_table->setRowCount(runs.size());
    for (int row = 0; row < runs.size(); ++row) {
        const RunHistory::Run& run = runs.at(row);
        m_table->setItem(row, 0,
                         item(run.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), run.folder));
        m_table->setItem(row, 1, item(modeText(run.mode)));
        m_table->setItem(row, 2, item(runCountsText(run.files, run.unchanged, run.failed, run.stopped)));
        m_table->setItem(row, 3, item(foldersText(run), QDir::toNativeSeparators(run.filesFolder)));
        m_table->setItem(row, 4, item(rulesText(run.rules), run.rules.join(QLatin1Char('\n'))));
        m_table->setItem(row, 5, item(stateText(run), run.error));
        if (run.folder == selected)
            m_table->selectRow(row);
    }
    // Selecting a row that is already selected emits no signal, yet its run may have been undone
    // since, so the button is brought up to date here.
    selectionChanged();
}

void HistoryDialog::selectionChanged()
{
    const int row = m_table->currentRow();
    // A row can stay current after its selection is cleared, so currentRow() alone is not enough.
    const bool selected = !m_table->selectedItems().isEmpty() && row >= 0 && row < m_runs.size();
    const RunHistory::Run run = selected ? m_runs.at(row) : RunHistory::Run();
    // An unfinished run can be undone too, as long as it has files.
    m_undo->setEnabled(selected && run.error.isEmpty() && !run.undone && run.files > 0);
}
