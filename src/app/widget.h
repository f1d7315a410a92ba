#pragma once

#include "keptrunworker.h"
#include "pathlist.h"
#include "previewsummary.h"
#include "replacerun.h"
#include "runhistory.h"
#include "runundo.h"

#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

class ConversionChoice;
class KeptRun;
class QAction;
class QLabel;
class RuleFileMessages;
class QDragEnterEvent;
class QDropEvent;
class QTableWidgetItem;

namespace Ui {
class Widget;
}

// The main window. Every action the user can reach is one of its slots; the slots are split by subsystem over
// widget.cpp (shell), widget_files.cpp (file lists, folder import, drops), widget_rules.cpp (rule table, text
// view, Mode-2 grid) and widget_run.cpp (the replace run).
class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget* parent = nullptr);
    ~Widget() override;

    // Read-only views of the two path lists, for the run and for tests.
    const PathList& mode1Paths() const { return nameList1; }
    const PathList& mode2Paths() const { return nameList2; }

    // Where the window keeps its runs so that they can be taken back (in the user's application data).
    static QString backupFolder();
    // How the window's runs read and write their files: the encoding chosen now (or, with 自动识别编码, each
    // file's own, the chosen one for files whose bytes show none), the one to convert to, every file
    // rewritten.
    RewriteOptions runOptions() const;
    // Every run is kept unless this is switched off, which only the benchmark does, to tell what keeping
    // costs.
    void setKeepsRuns(bool keep) { keepsRuns = keep; }

signals:
    // The run is over: every file reported and, where the run is kept, its records saved. The start button
    // shows the completion and takes the next press.
    void runCompleted();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_pushButton_list1_Add_clicked();
    void on_pushButton_list1_Adds_clicked();
    void on_pushButton_list1_Remove_clicked();
    void on_pushButton_list1_Clear_clicked();
    void on_tableWidget_key_itemChanged(QTableWidgetItem* item);
    void on_pushButton_key_Clear_clicked();
    void on_pushButton_key_Remove_clicked();
    void on_tableWidget_list2_itemChanged(QTableWidgetItem* item);
    void on_pushButton_list2_Add_clicked();
    void on_pushButton_list2_Adds_clicked();
    void on_pushButton_list2_RemoveRow_clicked();
    void on_pushButton_list2_RemoveColumn_clicked();
    void on_pushButton_list2_Clear_clicked();
    void on_pushButton_ClearAll_clicked();
    void on_pushButton_replace_clicked();
    void on_tabWidget_2_currentChanged(int index);
    void on_tableWidget_list1_cellEntered(int row, int column);
    void on_tableWidget_list2_cellEntered(int row, int column);
    void ergodic(const QString& path, PathList* saveList, bool onlyRoot);
    void addNameList0(PathList* saveList, const QStringList& filePathList);
    void addNameList0(PathList* saveList, const QString& filePath);
    void addNameList1();
    void addNameList2();
    void setWidgetEnabled(bool enabled);
    void on_comboBox_coder_currentIndexChanged(const QString& arg1);

private:
    // Replace run (widget_run.cpp).
    void replaceDone();
    // The current mode's files and rules as a run takes them.
    struct RunInput
    {
        QVector<ReplaceJob> jobs;
        int mode = 1;
        QStringList ruleLabels;
    };
    // False where the mode has no files or no rules (after the warning a press gets), or where the text
    // view's rules could not be carried into the table. A run (forRun) logs the rules.
    bool collectRunInput(RunInput* input, bool forRun);
    void startRun(const RunInput& input);
    void keptRunStarted(bool made, const QString& error);
    void launchRun(const QVector<ReplaceJob>& jobs, const RewriteOptions& options);
    void runFinished(const QVector<ReplaceRun::Failure>& failures);
    void keptRunSaved();
    void completeRun(const QVector<ReplaceRun::Failure>& failures);
    void countReport(const FileReport& report);
    // Finishes the files being written, starts no other; the run then ends as ever, and says so.
    void stopRun();
    void showFileProgress(const QString& filePath, qint64 done, qint64 total);
    QString runningText() const;
    void holdStartButton(const QString& shownAfterCount = QString());
    void repaintStartButton();
    void releaseStartButton();
    void refusePress(const QString& title, const QString& text);
    void returnToIdle();
    void reportFailures(const QVector<ReplaceRun::Failure>& failures);
    void reportStop(const QVector<ReplaceRun::Failure>& failures);
    // The encoding (widget.cpp).
    void setUpAutoEncoding();
    QString encodingHint(const FileReport& report) const;
    // Folder import (widget_files.cpp).
    void reportScanSkips();

    Ui::Widget* ui;
    PathList nameList1;
    PathList nameList2;
    QVector<FileReport> scanSkips; // of the last folder import, until shown
    int totalCount = 0;
    int doneCount = 0;
    PreviewSummary runCounts; // of the run under way, or the last one
    bool stopping = false;
    // A large file read piece by piece, and how far: shown after the count until its report comes.
    QString bigFile;
    int bigFilePercent = 0;
    QSet<QString> bigFilesReported;
    bool startButtonHeldForBigFile = false;
    QSize startButtonMinimum;
    QSize startButtonMaximum;
    QTimer startButtonRepaintTimer;
    bool viewSyncEnabled = true;

    // Rule table, rule text view and Mode-2 grid (widget_rules.cpp).
    // Shows the rule table view; when the text view was showing, its rules are carried into the table first.
    // Returns false when they could not be (the user has been warned and the table is unchanged).
    Q_INVOKABLE bool showRuleTableView();
    bool ruleEntryAccepted(QTableWidgetItem* item);
    void convertRuleTableToText();
    bool convertRuleTextToTable();
    bool ruleTextRefused = false;

    // Replace run (widget_run.cpp). A child of the window as well, so tests and tools can find it.
    ReplaceRun replaceRun;

    // Undo, history and preview (widget_history.cpp, widget_preview.cpp).
    void setUpSafetyNet();
    // Where the start button's menu is, and the conversion chosen, for its tool tip.
    QString startButtonHint() const;
    void showStartButtonToolTip();
    QString lastRunToolTip; // the last run's counts, first in the start button's tool tip
    bool busy() const;
    void undoLastRun();
    bool undoRun(QWidget* parent, const QString& runFolder);
    bool askToUndo(QWidget* parent, const RunHistory::Run& run, const RunUndo::Outcome& check);
    void showUndoOutcome(QWidget* parent, const RunUndo::Outcome& outcome);
    void showUndoProgress(int done, int total);
    void showHistory();
    void showPreview();
    bool undoing = false;
    std::atomic<bool> undoStop{false};     // read by the undo's thread
    QString undoProgressForm;              // what the start button says while the files are counted
    QAction* autoEncodingAction = nullptr; // 自动识别编码, remembered in the settings file
    QHash<QString, QString> encodingHints; // of the run's files refused as 编码不符, by path
    QAction* stopAction = nullptr;         // enabled while a run or an undo is under way
    bool keepsRuns = true;

    // The encoding the files are converted to (widget_conversion.cpp).
    void setUpConversion();
    void showConversion();
    ConversionChoice* conversion = nullptr;
    QLabel* conversionLabel = nullptr; // at the menu bar's corner while a conversion is chosen

    // Rules to and from files (widget_rulefiles.cpp).
    void setUpRuleFiles();
    void importRules();
    void exportRules();
    void importGrid();
    void exportGrid();
    void writeRuleFile(const QString& path, const QVector<QStringList>& rows, const QString& note);
    std::unique_ptr<RuleFileMessages> ruleFileMessages;

    // The backup of the run under way, in the worker's hands while its folder is made and while its records
    // are saved; the run's jobs and options wait meanwhile, its failures until the records are saved.
    std::unique_ptr<KeptRun> keptRun;
    QVector<ReplaceJob> waitingJobs;
    RewriteOptions waitingOptions;
    QVector<ReplaceRun::Failure> runFailures;
    // After keptRun, so that it is gone first: it waits for the steps that use the run.
    KeptRunWorker keptRunWorker;
};
