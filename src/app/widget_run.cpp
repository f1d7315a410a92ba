#include "ui_widget.h"
#include "widget.h"

#include "filelistwarning.h"
#include "keptrun.h"
#include "rulegrid.h"
#include "rulelabels.h"
#include "typedrule.h"

#include <QDebug>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextCodec>

#include <utility>

namespace {

QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// The rules are every row but the last (the entry row), none skipped. A run logs them.
RuleList ruleTableRules(const QTableWidget* table, bool log)
{
    RuleList rules;
    const int ruleCount = table->rowCount() - 1;
    rules.reserve(qMax(0, ruleCount));
    for (int row = 0; row < ruleCount; ++row) {
        const QString keyword = cellText(table, row, 0);
        const QString replacement = cellText(table, row, 1);
        if (log)
            qDebug() << keyword << replacement;
        rules.append(TypedRule::fromTyped(keyword, replacement));
    }
    return rules;
}

// Every row but the last (the entry row); column c >= 1 holds the replacements of file c - 1.
RuleGrid ruleGrid(const QTableWidget* grid)
{
    RuleGrid rules;
    for (int row = 0; row < grid->rowCount() - 1; ++row) {
        QStringList replacements;
        for (int column = 1; column < grid->columnCount(); ++column)
            replacements.append(cellText(grid, row, column));
        rules.appendRow(cellText(grid, row, 0), replacements);
    }
    return rules;
}

QString progressText(int done, int total)
{
    return Widget::tr("替换中...【") + QString::number(done) + QLatin1Char('/') + QString::number(total) +
           Widget::tr("】");
}

} // namespace

void Widget::on_pushButton_replace_clicked()
{
    doneCount = 0;
    setWidgetEnabled(false);
    ui->pushButton_replace->setText(tr("替换中..."));
    RunInput input;
    if (collectRunInput(&input, true))
        startRun(input);
    else
        returnToIdle();
}

bool Widget::collectRunInput(RunInput* input, bool forRun)
{
    input->mode = ui->tabWidget_1->currentIndex() == 0 ? 1 : 2;
    const PathList& files = input->mode == 1 ? nameList1 : nameList2;
    if (files.isEmpty()) {
        QMessageBox::warning(this, tr("警告"), tr("纯文本文件列表为空,请添加纯文本文件到列表!"));
        return false;
    }
    if (input->mode == 2) {
        const RuleGrid grid = ruleGrid(ui->tableWidget_list2);
        input->jobs = grid.jobs(nameList2.paths());
        input->ruleLabels = RuleLabels::ofKeywords(grid.rulesFor(0));
        return true;
    }
    // Leaving the text view carries its rules into the table; if they could not be carried (the user was just
    // warned), the table holds old rules the user did not mean, so the press ends here.
    if (!showRuleTableView())
        return false;
    QTableWidget* table = ui->tableWidget_key;
    if (table->rowCount() <= 1) {
        QMessageBox::warning(this, tr("警告!"), tr("无替换内容，请填写!"));
        return false;
    }
    if (forRun)
        qDebug() << table->rowCount();
    const RuleList rules = ruleTableRules(table, forRun);
    input->jobs.reserve(nameList1.size());
    for (const QString& path : nameList1.paths())
        input->jobs.append({path, rules});
    input->ruleLabels = RuleLabels::ofRules(rules);
    return true;
}

QString Widget::backupFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/backups");
}

RewriteOptions Widget::runOptions()
{
    RewriteOptions options;
    // The encoding selector sets the locale codec; the run takes the one in force at the press.
    options.codec = QTextCodec::codecForLocale();
    options.countMatches = true;
    return options;
}

// Every run is kept so that it can be taken back; without a place to keep it, no file is touched. The run
// folder is made, and the old runs taken out, on the worker's thread; the files wait for the folder.
void Widget::startRun(const RunInput& input)
{
    // The encoding in force at the press, whatever is chosen while the folder is made.
    const RewriteOptions options = runOptions();
    if (!keepsRuns)
        return launchRun(input.jobs, options);
    keptRun.reset(new KeptRun);
    waitingJobs = input.jobs;
    waitingOptions = options;
    keptRunWorker.start(keptRun.get(), backupFolder(), input.mode, input.ruleLabels);
}

void Widget::keptRunStarted(bool made, const QString& error)
{
    const QVector<ReplaceJob> jobs = std::exchange(waitingJobs, {});
    if (!made) {
        keptRun.reset();
        return refusePress(tr("警告"), ReplaceFailure{ReplaceFailure::Kind::NotBackedUp, error}.text());
    }
    launchRun(jobs, waitingOptions);
}

void Widget::launchRun(const QVector<ReplaceJob>& jobs, const RewriteOptions& options)
{
    totalCount = jobs.size();
    holdStartButton();
    replaceRun.setOldContentKeeper(keptRun ? keptRun->keeper() : nullptr);
    replaceRun.start(jobs, options);
}

// A button whose text changes lays the whole window out again and paints itself again, which for a run over
// many small files costs more than rewriting them. While a run counts, the start button keeps one size, wide
// enough for the longest count it will show, and is painted 25 times a second instead of once per report;
// its text changes on every report all the same.
void Widget::holdStartButton()
{
    QPushButton* button = ui->pushButton_replace;
    startButtonMinimum = button->minimumSize();
    startButtonMaximum = button->maximumSize();
    const QString shown = button->text();
    button->setText(progressText(totalCount, totalCount));
    const QSize widest = button->sizeHint().expandedTo(button->size());
    button->setText(shown);
    button->setFixedSize(widest);
    button->setUpdatesEnabled(false);
    startButtonRepaintTimer.start();
}

void Widget::repaintStartButton()
{
    QPushButton* button = ui->pushButton_replace;
    button->setUpdatesEnabled(true);
    button->repaint();
    button->setUpdatesEnabled(false);
}

void Widget::releaseStartButton()
{
    startButtonRepaintTimer.stop();
    QPushButton* button = ui->pushButton_replace;
    button->setUpdatesEnabled(true);
    button->setMinimumSize(startButtonMinimum);
    button->setMaximumSize(startButtonMaximum);
}

void Widget::refusePress(const QString& title, const QString& text)
{
    QMessageBox::warning(this, title, text);
    returnToIdle();
}

void Widget::returnToIdle()
{
    ui->pushButton_replace->setText(tr("开始替换(CTRL+SHIFT+H)"));
    setWidgetEnabled(true);
}

void Widget::replaceDone()
{
    ++doneCount;
    ui->pushButton_replace->setText(progressText(doneCount, totalCount));
}

// The run's records are saved on the worker's thread; the run is complete once they are, so that an undo or
// the next run finds them whole.
void Widget::runFinished(const QVector<ReplaceRun::Failure>& failures)
{
    if (!keptRun)
        return completeRun(failures);
    runFailures = failures;
    keptRunWorker.finish(keptRun.get());
}

// A manifest or notes that could not be written leave the journal, from which the run is still undone.
void Widget::keptRunSaved()
{
    ui->pushButton_replace->setToolTip(tr("上次替换：改写 %1 个文件，共 %2 处匹配，%3 个文件未能替换")
                                           .arg(keptRun->rewritten())
                                           .arg(keptRun->matches())
                                           .arg(keptRun->failed()));
    replaceRun.setOldContentKeeper(nullptr);
    keptRun.reset();
    completeRun(std::exchange(runFailures, {}));
}

void Widget::completeRun(const QVector<ReplaceRun::Failure>& failures)
{
    releaseStartButton();
    ui->pushButton_replace->setText(tr("开始替换(CTRL+SHIFT+H)【替换完成!】"));
    setWidgetEnabled(true);
    emit runCompleted();
    reportFailures(failures);
}

void Widget::reportFailures(const QVector<ReplaceRun::Failure>& failures)
{
    if (failures.isEmpty())
        return;
    QStringList lines;
    for (const ReplaceRun::Failure& failure : failures)
        lines << failure.filePath + tr("（") + failure.reason + tr("）");
    showFileListWarning(this, tr("以下 %1 个文件未能替换，已保持原样：").arg(failures.size()), lines);
}
