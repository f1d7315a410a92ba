#pragma once

#include "filereport.h"
#include "previewsummary.h"
#include "replacejob.h"
#include "replacerun.h"
#include "rewriteoptions.h"
#include "textdiff.h"

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <memory>

class QLabel;
class QProgressBar;

class QPushButton;
class QTableWidget;
class QPlainTextEdit;

// "预览替换": what a run of these jobs would do, made by the run's own engine in a dry run, so it cannot
// disagree with the run: every file with its encoding, matches and outcome, the totals and the rules that
// match nowhere, and for the selected file its text before and after with every change marked. Nothing is
// written. Accepted (through "开始替换") when the user wants the run itself.
class PreviewDialog : public QDialog
{
    Q_OBJECT

public:
    PreviewDialog(const QVector<ReplaceJob>& jobs, const RewriteOptions& runOptions,
                  const QStringList& ruleLabels, QWidget* parent = nullptr);
    ~PreviewDialog() override;

    bool isComplete() const { return m_complete; }

signals:
    // After the last file's report, or after the cancel.
    void completed();
    // The selected file's text is shown.
    void fileShown();

private:
    void listFilesInOrder();
    void sortFiles();
    int jobOfRow(int row) const;
    int findRow(int job) const;
    void addReport(const FileReport& report);
    void showPendingReports();
    void finish(bool cancelled);
    void complete();
    void cancel();
    void showTotals();
    void selectFile();
    struct Comparison
    {
        QString title;
        QVector<TextDiff::Line> lines;
    };
    static Comparison compared(const FileReport& report, OutputEncoding::Target target);
    void showFile(const FileReport& report);
    void waitForComparison();
    struct Formats
    {
        Formats();
        QTextCharFormat plain;
        QTextCharFormat removed;
        QTextCharFormat removedChange;
        QTextCharFormat added;
        QTextCharFormat addedChange;
        QTextCharFormat skipped;
    };
    void showLines();
    void renderMore();
    static bool appendLine(QTextCursor* cursor, const TextDiff::Line& line, const Formats& formats);
    QString matchesToolTip(const QVector<int>& matches) const;

    QVector<ReplaceJob> m_jobs;
    RewriteOptions m_options;
    QStringList m_rules;
    ReplaceRun m_run;
    ReplaceRun m_fileRun; // the selected file, with its contents
    std::unique_ptr<QThread> m_comparison;
    Comparison m_compared; // written by m_comparison, read once it has finished
    QTimer m_renderTimer;
    int m_rendered = 0;
    int m_firstChange = -1;
    bool m_cursorPlaced = false;
    QVector<FileReport> m_pending;
    QVector<FileReport> m_reports; // in the list's order; a file not yet reported has no path
    QHash<QString, int> m_jobOf;   // a file's place in the list
    int m_shownCount = 0;
    PreviewSummary m_summary;
    QTimer m_flushTimer;
    bool m_complete = false;
    bool m_finishing = false; // the run ended; the rows still pending are shown before the totals
    bool m_cancelled = false;

    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QTableWidget* m_files;
    QLabel* m_fileTitle;
    QPlainTextEdit* m_view;
    QLabel* m_totals;
    QLabel* m_unmatched;
    QTableWidget* m_ruleTable;
    QPushButton* m_start;
};
