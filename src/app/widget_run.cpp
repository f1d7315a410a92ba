#include "ui_widget.h"
#include "widget.h"

#include "conversionchoice.h"
#include "filelistwarning.h"
#include "keptrun.h"
#include "rulegrid.h"
#include "rulelabels.h"
#include "runcountstext.h"
#include "typedrulerows.h"

#include <QAction>
#include <QDebug>
#include <QFileInfo>
#include <QFontMetrics>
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

// Every row but the last (the entry row): column 0 holds the keyword, column c >= 1 the replacement of file
// c - 1 (the rule table has one). A run logs them.
TypedRuleRows typedRuleRows(const QTableWidget* table, bool log)
{
    TypedRuleRows rows;
    for (int row = 0; row < table->rowCount() - 1; ++row) {
        QStringList replacements;
        for (int column = 1; column < table->columnCount(); ++column)
            replacements.append(cellText(table, row, column));
        const QString keyword = cellText(table, row, 0);
        if (log)
            qDebug() << keyword << replacements;
        rows.appendRow(keyword, replacements);
    }
    return rows;
}

// A replacement without a keyword would be written between every two characters of every file; the row is
// shown and named by its number and the keyword column's header, and nothing runs.
bool keywordsComplete(QWidget* window, QTableWidget* table, const TypedRuleRows& rows, const QString& keyword)
{
    const int row = rows.firstRowWithoutKeyword();
    if (row == -1)
        return true;
    table->setCurrentCell(row, 0);
    QMessageBox::warning(
        window, Widget::tr("警告"),
        Widget::tr("第 %1 行的%2为空，无法替换，请填写或删除该行。").arg(row + 1).arg(keyword));
    return false;
}

QString progressText(int done, int total)
{
    return Widget::tr("替换中...【") + QString::number(done) + QLatin1Char('/') + QString::number(total) +
           Widget::tr("】");
}

// A long name is shortened in its middle, so the count and the percentage stay in sight.
constexpr int shownNameWidth = 200;

QString fileProgressText(const QFontMetrics& metrics, const QString& filePath, int percent)
{
    return QLatin1Char(' ') +
           metrics.elidedText(QFileInfo(filePath).fileName(), Qt::ElideMiddle, shownNameWidth) +
           QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
}

} // namespace

void Widget::on_pushButton_replace_clicked()
{
    doneCount = 0;
    stopping = false;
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
        const TypedRuleRows rows = typedRuleRows(ui->tableWidget_list2, false);
        if (!keywordsComplete(this, ui->tableWidget_list2, rows, tr("关键字")))
            return false;
        const RuleGrid grid = rows.grid();
        input->jobs = grid.jobs(nameList2.paths());
        input->ruleLabels = RuleLabels::ofKeywords(grid.rulesFor(0));
        return true;
    }
    // Leaving the text view carries its rules into the table; if they could not be carried (the user was just
    // warned), the table holds old rules the user did not mean, so the press ends here.
    if (!showRuleTableView())
        return false;
    QTableWidget* table = ui->tableWidget_key;
    // A conversion is a run of its own, with or without rules.
    if (table->rowCount() <= 1 && conversion->target() == OutputEncoding::Target::Keep) {
        QMessageBox::warning(this, tr("警告!"), tr("无替换内容，请填写!"));
        return false;
    }
    if (forRun)
        qDebug() << table->rowCount();
    const TypedRuleRows rows = typedRuleRows(table, forRun);
    if (!keywordsComplete(this, table, rows, tr("被替换关键字")))
        return false;
    const RuleList rules = rows.rules();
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

RewriteOptions Widget::runOptions() const
{
    RewriteOptions options;
    // The encoding selector sets the locale codec; the run takes the one in force at the press.
    options.codec = QTextCodec::codecForLocale();
    options.convertTo = conversion->target();
    if (autoEncodingAction && autoEncodingAction->isChecked()) {
        options.fallback = options.codec;
        options.codec = nullptr;
    }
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
    runCounts = PreviewSummary();
    encodingHints.clear();
    bigFile.clear();
    bigFilesReported.clear();
    startButtonHeldForBigFile = false;
    holdStartButton();
    if (stopping) { // while the run folder was made: no file is started
        QVector<ReplaceRun::Failure> failures;
        for (const ReplaceJob& job : jobs) {
            FileReport report;
            report.filePath = job.filePath;
            report.failure.kind = ReplaceFailure::Kind::Stopped;
            countReport(report);
            failures.append({job.filePath, report.failure.text()});
        }
        return runFinished(failures);
    }
    replaceRun.setOldContentKeeper(keptRun ? keptRun->keeper() : nullptr);
    replaceRun.start(jobs, options);
}

void Widget::countReport(const FileReport& report)
{
    runCounts.add(report);
    const QString hint = encodingHint(report);
    if (!hint.isEmpty())
        encodingHints.insert(report.filePath, hint);
    if (keptRun)
        keptRun->add(report);
    if (report.filePath == bigFile) {
        bigFile.clear();
        bigFilesReported.insert(report.filePath);
    }
}

void Widget::stopRun()
{
    if (undoing) {
        undoStop = true;
        return;
    }
    if (stopping || ui->pushButton_replace->isEnabled())
        return;
    stopping = true;
    replaceRun.windDown();
}

// Told by the worker that reads the file, a few per cent at a time; a report that came first ends it.
void Widget::showFileProgress(const QString& filePath, qint64 done, qint64 total)
{
    if (ui->pushButton_replace->isEnabled() || undoing || bigFilesReported.contains(filePath) || total <= 0)
        return;
    bigFile = filePath;
    bigFilePercent = int(done * 100 / total);
    if (!startButtonHeldForBigFile) {
        // Once per run: the button grows to hold the name as well.
        startButtonHeldForBigFile = true;
        releaseStartButton();
        const QString longName(64, QLatin1Char('W'));
        holdStartButton(fileProgressText(ui->pushButton_replace->fontMetrics(), longName, 100));
    }
    ui->pushButton_replace->setText(runningText());
}

// The count of files reported and, while a large file is being read, its name and how far.
QString Widget::runningText() const
{
    const QString count = doneCount == 0 ? tr("替换中...") : progressText(doneCount, totalCount);
    if (bigFile.isEmpty())
        return count;
    return count + fileProgressText(ui->pushButton_replace->fontMetrics(), bigFile, bigFilePercent);
}

// A button whose text changes lays the whole window out again and paints itself again, which for a run over
// many small files costs more than rewriting them. While a run counts, the start button keeps one size, wide
// enough for the longest count it will show, and is painted 25 times a second instead of once per report;
// its text changes on every report all the same.
void Widget::holdStartButton(const QString& shownAfterCount)
{
    QPushButton* button = ui->pushButton_replace;
    startButtonMinimum = button->minimumSize();
    startButtonMaximum = button->maximumSize();
    const QString shown = button->text();
    button->setText(progressText(totalCount, totalCount) + shownAfterCount);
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
    ui->pushButton_replace->setText(runningText());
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
    replaceRun.setOldContentKeeper(nullptr);
    keptRun.reset();
    completeRun(std::exchange(runFailures, {}));
}

void Widget::completeRun(const QVector<ReplaceRun::Failure>& failures)
{
    releaseStartButton();
    lastRunToolTip = tr("上次替换：") + runCountsText(runCounts) +
                     tr("；共 %1 处匹配。").arg(runCounts.matchesRewritten());
    if (runCounts.converted() > 0)
        lastRunToolTip += tr("转换编码 %1 个。").arg(runCounts.converted());
    showStartButtonToolTip();
    ui->pushButton_replace->setText(stopping ? tr("开始替换(CTRL+SHIFT+H)【已停止】")
                                             : tr("开始替换(CTRL+SHIFT+H)【替换完成!】"));
    setWidgetEnabled(true);
    emit runCompleted();
    if (stopping)
        reportStop(failures);
    else
        reportFailures(failures);
}

// As the command line's Ctrl+C: what was done, and every file left alone, with its reason.
void Widget::reportStop(const QVector<ReplaceRun::Failure>& failures)
{
    using Outcome = PreviewSummary::Outcome;
    QStringList lines;
    for (const ReplaceRun::Failure& failure : failures)
        lines << failure.filePath + tr("（") + failure.reason + tr("）");
    showFileListWarning(this,
                        tr("已停止：改写 %1 个文件，不变 %2 个，失败 %3 个；%4 个文件未处理，保持原样。")
                                .arg(runCounts.count(Outcome::Rewritten))
                                .arg(runCounts.count(Outcome::Same))
                                .arg(runCounts.count(Outcome::Failed))
                                .arg(runCounts.count(Outcome::Stopped)) +
                            (lines.isEmpty() ? QString() : QLatin1Char('\n') + tr("未处理和失败的文件：")),
                        lines);
}

void Widget::reportFailures(const QVector<ReplaceRun::Failure>& failures)
{
    if (failures.isEmpty())
        return;
    QStringList lines;
    for (const ReplaceRun::Failure& failure : failures) {
        const QString hint = encodingHints.value(failure.filePath);
        lines << failure.filePath + tr("（") + failure.reason +
                     (hint.isEmpty() ? QString() : tr("：") + hint) + tr("）");
    }
    showFileListWarning(this, tr("以下 %1 个文件未能替换，已保持原样：").arg(failures.size()), lines);
}
