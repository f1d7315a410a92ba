/*
 * Times whole-window operations by driving a real Widget through its child controls and synthetic
 * events: a replace run, its preview, a folder import, the Mode 2 grid and the rule text. A case
 * prepares its input, settles the event loop, takes the resident size as a base, starts the clock,
 * triggers one action and waits for it, then stops the clock before checking the outcome. A failed
 * check is recorded in the result's error, where a later failure replaces an earlier one. The
 * locale codec that two of the cases set is process-wide and stays set after them.
 */
#include "cases.h"

#include "corpus.h"
#include "memory.h"
#include "oldfilecloser.h"
#include "previewdialog.h"
#include "replacerun.h"
#include "stallmeter.h"
#include "threadcpu.h"
#include "widget.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {

using Cases::Measured;

// Compared with the start button's whole caption, so the two must match to the character;
// otherwise window() never sees its run as done and its event loop is not told to quit.
const char* const completionText = "开始替换(CTRL+SHIFT+H)【替换完成!】";

// Null when the window has no descendant of this type and object name, so a control renamed in the
// window must be renamed here too.
template <typename T> T* child(Widget& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}

// Lets the window finish what it put off to the event loop (header fitting, layout, painting).
void settle()
{
    // Handling one round of events can post more, hence several rounds; the fixed count ends even
    // while timers keep firing.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Drops the files onto the window as a file manager would.
void dropFiles(Widget& window, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    // May live on the stack, because sendEvent() returns only after the event has been handled.
    QMimeData data;
    data.setUrls(urls);
    const QPoint where(10, 10);
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

// Answers the modal dialogs the window opens: file dialogs go to the handler, any other dialog (a warning)
// is a fault of the case and is recorded and closed.
class DialogAnswerer
{
public:
    explicit DialogAnswerer(std::function<void(QFileDialog*)> handler) : m_handler(std::move(handler))
    {
        // The timer also fires inside a modal dialog's own event loop, which is how a dialog gets
        // answered while the click that opened it has yet to return.
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    QString unexpected;

private:
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Each dialog is answered once, though the poll may see it again before it closes. The
        // QPointer turns null when the dialog is destroyed, so a new one at the same address is
        // not mistaken for it.
        if (!dialog || !dialog->isVisible() || dialog == m_last)
            return;
        m_last = dialog;
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            // With an empty handler, as in DialogAnswerer({}), a file dialog falls through and
            // counts as unexpected too.
            if (m_handler)
                return m_handler(files);
        }
        auto* box = qobject_cast<QMessageBox*>(dialog);
        unexpected = box ? box->text() : dialog->windowTitle();
        // Ends the dialog's modal loop, so the case goes on to report the fault instead of waiting
        // for a user.
        dialog->reject();
    }
    std::function<void(QFileDialog*)> m_handler;
    QTimer m_timer;
    QPointer<QDialog> m_last;
};

// Relies on row 0 being there with both its items. Three rules fill rows 0 to 2, each keyword
// making the row for the next pass.
void typeRules(Widget& window, const RuleList& rules)
{
    auto* table = child<QTableWidget>(window, "tableWidget_key");
    for (int row = 0; row < rules.size(); ++row) {
        // The item-changed slot appends the next entry row once a keyword is in.
        table->item(row, 0)->setText(rules.at(row).first);
        table->item(row, 1)->setText(rules.at(row).second);
    }
}

} // namespace

namespace Cases {

Measured window(const QString& folder, const RuleList& rules, const QByteArray& codecName, bool keepRuns)
{
    Widget window;
    window.setKeepsRuns(keepRuns);
    // What the window's encoding choice does.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codecName));
    const QStringList files = Corpus::files(folder);
    dropFiles(window, files);
    typeRules(window, rules);
    settle();
    Measured measured;
    if (window.mode1Paths().size() != files.size())
        measured.error = QStringLiteral("the files did not reach the Mode 1 list");
    auto* start = child<QPushButton>(window, "pushButton_replace");
    auto* run = window.findChild<ReplaceRun*>();
    const QString done = QString::fromUtf8(completionText);
    // Complete once the run's records are saved as well, which the window does on a thread of its own.
    QObject::connect(&window, &Widget::runCompleted, [&] {
        if (start->text() == done)
            QApplication::quit();
    });
    DialogAnswerer answerer({});
    measured.baseKiB = Memory::residentKiB();
    const double cpuBefore = ThreadCpu::seconds();
    StallMeter stalls;
    QElapsedTimer timer;
    timer.start();
    stalls.start();
    start->click();
    // Skipped when the caption already shows completion: a quit() issued before the loop starts
    // has no effect, and exec() would then wait for a signal that has passed.
    if (start->text() != done)
        QApplication::exec();
    // The run is done once the files it replaced are let go of as well.
    OldFileCloser::instance().waitUntilClosed();
    measured.seconds = double(timer.nsecsElapsed()) / 1e9;
    measured.longestStallMs = stalls.longestGapMs();
    measured.guiCpuSeconds = ThreadCpu::seconds() - cpuBefore;
    // The peak belongs to the whole process, so memory used by an earlier case in the same process
    // counts here as well.
    measured.peakKiB = Memory::peakKiB();
    // Only the first failure is reported, as one is enough to make the timing meaningless.
    if (!run->failures().isEmpty())
        measured.error =
            run->failures().first().filePath + QStringLiteral(": ") + run->failures().first().reason;
    if (!answerer.unexpected.isEmpty())
        measured.error = QStringLiteral("unexpected dialog: ") + answerer.unexpected;
    return measured;
}

Measured preview(const QString& folder, const RuleList& rules, const QByteArray& codecName)
{
    Widget window;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codecName));
    const QStringList files = Corpus::files(folder);
    dropFiles(window, files);
    typeRules(window, rules);
    settle();
    Measured measured;
    auto* previewAction = child<QPushButton>(window, "pushButton_replace")
                              ->findChild<QAction*>(QStringLiteral("previewAction"));
    if (!previewAction) {
        measured.error = QStringLiteral("the start button has no preview");
        return measured;
    }
    QString totals;
    // The preview is a modal dialog: it is found once it shows, and closed once it is complete.
    QTimer watcher;
    watcher.setInterval(2);
    QPointer<PreviewDialog> dialog;
    // Once dialog is set, later ticks do nothing, so the completion handler is connected a single
    // time.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<PreviewDialog*>(QApplication::activeModalWidget());
        if (!shown || dialog)
            return;
        dialog = shown;
        QObject::connect(shown, &PreviewDialog::completed, shown, [&, shown] {
            measured.seconds = 0; // set below, once the dialog is closed
            // Read before reject(), while the dialog and its label are sure to exist.
            totals = shown->findChild<QLabel*>(QStringLiteral("previewTotals"))->text();
            shown->reject();
        });
        // The dialog may have completed before this tick found it; emitting the signal again sends
        // that case down the same path.
        if (shown->isComplete())
            emit shown->completed();
    });
    measured.baseKiB = Memory::residentKiB();
    const double cpuBefore = ThreadCpu::seconds();
    StallMeter stalls;
    QElapsedTimer timer;
    watcher.start();
    timer.start();
    stalls.start();
    // The clock is read right after this line, which counts on trigger() returning only once the
    // modal dialog is closed.
    previewAction->trigger();
    measured.seconds = double(timer.nsecsElapsed()) / 1e9;
    measured.longestStallMs = stalls.longestGapMs();
    measured.guiCpuSeconds = ThreadCpu::seconds() - cpuBefore;
    measured.peakKiB = Memory::peakKiB();
    // One arg() fills both %1. For 3 files the text must start with "共 3 个文件：将改写 3 个，", so every
    // file has to count as rewritten; if no dialog was seen, totals is empty and the check fails.
    const QString expected = QStringLiteral("共 %1 个文件：将改写 %1 个，").arg(files.size());
    if (!totals.startsWith(expected))
        measured.error = QStringLiteral("the preview shows: ") + totals;
    return measured;
}

Measured importFolder(const QString& folder)
{
    Widget window;
    settle();
    // Stands in for the user: picks the folder and accepts, which lets the click below return.
    DialogAnswerer answerer([&](QFileDialog* dialog) {
        dialog->setDirectory(folder);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, through the public base
    });
    Measured measured;
    measured.baseKiB = Memory::residentKiB();
    QElapsedTimer timer;
    timer.start();
    child<QPushButton>(window, "pushButton_list1_Adds")->click();
    settle();
    measured.seconds = double(timer.nsecsElapsed()) / 1e9;
    measured.peakKiB = Memory::peakKiB();
    // Listed after the clock has stopped, so the benchmark's own walk of the folder is not timed.
    const int expected = Corpus::files(folder).size();
    if (window.mode1Paths().size() != expected ||
        child<QTableWidget>(window, "tableWidget_list1")->rowCount() != expected)
        measured.error =
            QStringLiteral("the import listed %1 of %2 files").arg(window.mode1Paths().size()).arg(expected);
    if (!answerer.unexpected.isEmpty())
        measured.error = QStringLiteral("unexpected dialog: ") + answerer.unexpected;
    return measured;
}

Measured mode2Columns(const QString& folder)
{
    Widget window;
    // Switched before the clock starts, so the time covers the drop and the layout after it, not
    // the change of tab.
    child<QTabWidget>(window, "tabWidget_1")->setCurrentIndex(1);
    const QStringList files = Corpus::files(folder);
    settle();
    Measured measured;
    measured.baseKiB = Memory::residentKiB();
    QElapsedTimer timer;
    timer.start();
    dropFiles(window, files);
    settle();
    measured.seconds = double(timer.nsecsElapsed()) / 1e9;
    measured.peakKiB = Memory::peakKiB();
    // One column is there besides the files': 200 files must give 201.
    if (child<QTableWidget>(window, "tableWidget_list2")->columnCount() != files.size() + 1)
        measured.error = QStringLiteral("the grid did not get one column per file");
    return measured;
}

// Needs at least one line, since the check reads the last rule.
Measured ruleText(int lines)
{
    Widget window;
    auto* views = child<QTabWidget>(window, "tabWidget_2");
    views->setCurrentIndex(1);
    QStringList keywords;
    QStringList replacements;
    for (int i = 0; i < lines; ++i) {
        keywords << QStringLiteral("关键字%1").arg(i);
        replacements << QStringLiteral("replacement %1 替换").arg(i);
    }
    child<QPlainTextEdit>(window, "plainTextEdit_s1")->setPlainText(keywords.join(QLatin1Char('\n')));
    child<QPlainTextEdit>(window, "plainTextEdit_s2")->setPlainText(replacements.join(QLatin1Char('\n')));
    settle();
    DialogAnswerer answerer({});
    Measured measured;
    measured.baseKiB = Memory::residentKiB();
    QElapsedTimer timer;
    timer.start();
    // The timed step: leaving the text view for the table view is what must turn the lines into
    // rows.
    views->setCurrentIndex(0);
    settle();
    measured.seconds = double(timer.nsecsElapsed()) / 1e9;
    measured.peakKiB = Memory::peakKiB();
    auto* table = child<QTableWidget>(window, "tableWidget_key");
    // For 1000 lines the table must hold 1001 rows, the last an empty entry row, with the last
    // rule in row 999. The count is compared first, so the item is looked up only when its row
    // exists.
    if (table->rowCount() != lines + 1 || table->item(lines - 1, 1)->text() != replacements.last())
        measured.error = QStringLiteral("the table holds %1 rows").arg(table->rowCount());
    if (!answerer.unexpected.isEmpty())
        measured.error = QStringLiteral("unexpected dialog: ") + answerer.unexpected;
    return measured;
}

} // namespace Cases
