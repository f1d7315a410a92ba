#include "ui_widget.h"
#include "widget.h"

#include "backgroundwork.h"
#include "historydialog.h"
#include "runhistory.h"
#include "runundo.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>

namespace {

constexpr int listedFilesInText = 10;

QString undoTitle()
{
    return Widget::tr("撤销替换");
}

QString timeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The files an undo left as they were, each with its reason; the first few in the text, all in the details.
void listFiles(QMessageBox* box, const QString& heading, const QVector<FileReport>& reports)
{
    QStringList lines;
    for (const FileReport& report : reports)
        lines << report.filePath + Widget::tr("（") + report.failure.text() + Widget::tr("）");
    QString text = box->text() + QLatin1Char('\n') + heading + QLatin1Char('\n') +
                   lines.mid(0, listedFilesInText).join(QLatin1Char('\n'));
    if (lines.size() > listedFilesInText) {
        text +=
            QLatin1Char('\n') + Widget::tr("……其余 %1 个见详细信息。").arg(lines.size() - listedFilesInText);
        box->setDetailedText(lines.join(QLatin1Char('\n')));
    }
    box->setText(text);
}

} // namespace

// The start button's own menu holds what the form has no button for; the 替换 menu shows the same actions.
// The keys work in the whole window, except that a text box with the focus keeps Ctrl+Shift+Z for its own
// redo.
void Widget::setUpSafetyNet()
{
    QPushButton* start = ui->pushButton_replace;
    auto* preview = new QAction(tr("预览…"), start);
    preview->setObjectName(QStringLiteral("previewAction"));
    preview->setShortcut(QKeySequence(tr("CTRL+SHIFT+P")));
    auto* undo = new QAction(tr("撤销上次替换"), start);
    undo->setObjectName(QStringLiteral("undoAction"));
    undo->setShortcut(QKeySequence(tr("CTRL+SHIFT+Z")));
    auto* history = new QAction(tr("替换记录…"), start);
    history->setObjectName(QStringLiteral("historyAction"));
    start->addActions({preview, undo, history});
    start->setContextMenuPolicy(Qt::ActionsContextMenu);
    start->setToolTip(startButtonHint());
    connect(preview, &QAction::triggered, this, &Widget::showPreview);
    connect(undo, &QAction::triggered, this, &Widget::undoLastRun);
    connect(history, &QAction::triggered, this, &Widget::showHistory);
}

QString Widget::startButtonHint()
{
    return tr("右键单击可预览、撤销或查看替换记录，这些也在“替换”菜单中");
}

// A run, an undo or the preview under way: the safety net waits.
bool Widget::busy() const
{
    return !ui->pushButton_replace->isEnabled() || undoing;
}

void Widget::undoLastRun()
{
    if (busy())
        return;
    const RunHistory::Run run = RunHistory(backupFolder()).lastUndoable();
    if (run.folder.isEmpty()) {
        QMessageBox::information(this, undoTitle(), tr("没有可以撤销的替换。"));
        return;
    }
    undoRun(this, run.folder);
}

// Asks first, with what the undo would do, then puts the files back and says what was done.
bool Widget::undoRun(QWidget* parent, const QString& runFolder)
{
    if (busy())
        return false;
    undoing = true;
    setWidgetEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const RunHistory::Run run = RunHistory::describe(runFolder);
    const RunUndo::Outcome check = inBackground([&] { return RunUndo::undo(runFolder, true); });
    QApplication::restoreOverrideCursor();
    bool undone = false;
    if (!check.error.isEmpty()) {
        QMessageBox::warning(parent, undoTitle(), tr("无法读取这次替换的记录：") + check.error);
    } else if (askToUndo(parent, run, check)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Without the mark the next undo offers the same run again, which then finds every file as before.
        // It is flushed to the disk, which waits for the files the undo wrote: on the undo's thread as well.
        const RunUndo::Outcome outcome = inBackground([&] {
            const RunUndo::Outcome undone = RunUndo::undo(runFolder, false);
            QString error;
            RunHistory::markUndone(runFolder, &error);
            return undone;
        });
        QApplication::restoreOverrideCursor();
        showUndoOutcome(parent, outcome);
        undone = true;
    }
    setWidgetEnabled(true);
    undoing = false;
    return undone;
}

bool Widget::askToUndo(QWidget* parent, const RunHistory::Run& run, const RunUndo::Outcome& check)
{
    QString text = tr("撤销 %1 的替换：将把 %2 个文件恢复为替换前的内容。")
                       .arg(timeText(run.started))
                       .arg(check.restored);
    if (!check.notRestored.isEmpty())
        text += QLatin1Char('\n') +
                tr("另有 %1 个文件在替换后又被修改或无法恢复，将保持现状。").arg(check.notRestored.size());
    QMessageBox box(QMessageBox::Question, undoTitle(), text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void Widget::showUndoOutcome(QWidget* parent, const RunUndo::Outcome& outcome)
{
    QMessageBox box(outcome.notRestored.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                    undoTitle(), tr("已恢复 %1 个文件。").arg(outcome.restored), QMessageBox::Ok, parent);
    if (outcome.asBefore > 0)
        box.setText(box.text() + tr("另有 %1 个文件本来就是替换前的内容。").arg(outcome.asBefore));
    if (!outcome.notRestored.isEmpty())
        listFiles(&box, tr("以下 %1 个文件未恢复，保持现状：").arg(outcome.notRestored.size()),
                  outcome.notRestored);
    box.exec();
}

void Widget::showHistory()
{
    if (busy())
        return;
    HistoryDialog dialog(this);
    dialog.showRuns(RunHistory(backupFolder()).runs());
    connect(&dialog, &HistoryDialog::undoRequested, this, [this, &dialog](const QString& runFolder) {
        if (undoRun(&dialog, runFolder))
            dialog.showRuns(RunHistory(backupFolder()).runs());
    });
    dialog.exec();
}
