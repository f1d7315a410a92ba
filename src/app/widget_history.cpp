#include "ui_widget.h"
#include "widget.h"

#include "backgroundwork.h"
#include "conversionchoice.h"
#include "escapeonlyinput.h"
#include "historydialog.h"
#include "messageboxlines.h"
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
    stopAction = new QAction(tr("停止"), start);
    stopAction->setObjectName(QStringLiteral("stopAction"));
    stopAction->setShortcut(QKeySequence(Qt::Key_Escape));
    stopAction->setEnabled(false);
    start->addActions({preview, undo, history, stopAction});
    start->setContextMenuPolicy(Qt::ActionsContextMenu);
    showStartButtonToolTip();
    // A disabled button takes no keys: the window holds the action too, so Esc reaches it during a run.
    addAction(stopAction);
    connect(stopAction, &QAction::triggered, this, &Widget::stopRun);
    connect(preview, &QAction::triggered, this, &Widget::showPreview);
    connect(undo, &QAction::triggered, this, &Widget::undoLastRun);
    connect(history, &QAction::triggered, this, &Widget::showHistory);
}

QString Widget::startButtonHint() const
{
    const QString hint = tr("右键单击可预览、撤销或查看替换记录，这些也在“替换”菜单中");
    const QString notice = conversion ? conversion->notice() : QString();
    return notice.isEmpty() ? hint : hint + QLatin1Char('\n') + notice;
}

void Widget::showStartButtonToolTip()
{
    ui->pushButton_replace->setToolTip(lastRunToolTip.isEmpty()
                                           ? startButtonHint()
                                           : lastRunToolTip + QLatin1Char('\n') + startButtonHint());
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

// Asks first, with what the undo would do, then puts the files back and says what was done. The start
// button counts the files meanwhile; Esc stops the undo there (the files not yet put back stay for the
// next undo of the same run), and nothing else reaches the windows.
bool Widget::undoRun(QWidget* parent, const QString& runFolder)
{
    if (busy())
        return false;
    undoing = true;
    undoStop = false;
    const QString shownBefore = ui->pushButton_replace->text();
    setWidgetEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const RunHistory::Run run = RunHistory::describe(runFolder);
    const auto tell = [this](int done, int total) {
        // On the undo's thread: a hundred steps at most reach the window.
        if (done == total || done * 100 / total != (done - 1) * 100 / total)
            QMetaObject::invokeMethod(
                this, [this, done, total] { showUndoProgress(done, total); }, Qt::QueuedConnection);
    };
    std::unique_ptr<EscapeOnlyInput> escape(new EscapeOnlyInput([this] { stopRun(); }));
    undoProgressForm = tr("检查中...【%1/%2】");
    const RunUndo::Outcome check =
        inBackground([&] { return RunUndo::undo(runFolder, true, tell, &undoStop); }, QEventLoop::AllEvents);
    escape.reset();
    QApplication::restoreOverrideCursor();
    bool undone = false;
    if (!check.error.isEmpty()) {
        QMessageBox::warning(parent, undoTitle(), tr("无法读取这次替换的记录：") + check.error);
    } else if (check.notStarted == 0 && askToUndo(parent, run, check)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        escape.reset(new EscapeOnlyInput([this] { stopRun(); }));
        undoProgressForm = tr("撤销中...【%1/%2】");
        // Without the mark the next undo offers the same run again, which then finds every file as before.
        // It is flushed to the disk, which waits for the files the undo wrote: on the undo's thread as well.
        // A stopped undo leaves the run to be taken back further.
        const RunUndo::Outcome outcome = inBackground(
            [&] {
                const RunUndo::Outcome undone = RunUndo::undo(runFolder, false, tell, &undoStop);
                QString error;
                if (undone.notStarted == 0)
                    RunHistory::markUndone(runFolder, &error);
                return undone;
            },
            QEventLoop::AllEvents);
        escape.reset();
        QApplication::restoreOverrideCursor();
        undone = true;
        // Not the last run's completion: that run is taken back.
        ui->pushButton_replace->setText(outcome.notStarted > 0 ? tr("开始替换(CTRL+SHIFT+H)【已停止】")
                                                               : tr("开始替换(CTRL+SHIFT+H)【撤销完成】"));
        setWidgetEnabled(true);
        undoing = false;
        showUndoOutcome(parent, outcome);
        return undone;
    }
    ui->pushButton_replace->setText(shownBefore);
    setWidgetEnabled(true);
    undoing = false;
    return undone;
}

void Widget::showUndoProgress(int done, int total)
{
    if (undoing)
        ui->pushButton_replace->setText(undoProgressForm.arg(done).arg(total));
}

// Each sentence on a line of its own: a box wraps a long line where the width runs out, which can leave a
// lone character on the last line.
bool Widget::askToUndo(QWidget* parent, const RunHistory::Run& run, const RunUndo::Outcome& check)
{
    QString text = tr("撤销 %1 的替换：").arg(timeText(run.started)) + QLatin1Char('\n') +
                   tr("将把改写的 %1 个文件恢复为替换前的内容。").arg(check.restored);
    if (!check.notRestored.isEmpty())
        text += QLatin1Char('\n') +
                tr("另有 %1 个文件在替换后又被修改或无法恢复，将保持现状。").arg(check.notRestored.size());
    QMessageBox box(QMessageBox::Question, undoTitle(), text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    keepLinesWhole(&box);
    return box.exec() == QMessageBox::Ok;
}

void Widget::showUndoOutcome(QWidget* parent, const RunUndo::Outcome& outcome)
{
    QMessageBox box(outcome.notRestored.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                    undoTitle(), tr("已恢复 %1 个文件。").arg(outcome.restored), QMessageBox::Ok, parent);
    if (outcome.notStarted > 0)
        box.setText(tr("已停止撤销：已恢复 %1 个文件，%2 个文件未处理，可再次撤销。")
                        .arg(outcome.restored)
                        .arg(outcome.notStarted));
    // Files put back by hand since the run, or by an undo that was stopped.
    if (outcome.asBefore > 0)
        box.setText(box.text() + QLatin1Char('\n') +
                    tr("另有 %1 个文件已是替换前的内容。").arg(outcome.asBefore));
    if (!outcome.notRestored.isEmpty())
        listFiles(&box, tr("以下 %1 个文件未恢复，保持现状：").arg(outcome.notRestored.size()),
                  outcome.notRestored);
    keepLinesWhole(&box);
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
