/*
 * Drives the real main window through whole replacement runs and checks what the user sees and
 * what ends up on disk. A test writes fixture files, lists them through simulated drops, fills the
 * rule table, clicks the start button and then compares button texts, recorded message boxes and
 * file bytes. The temporary folder, the application data and the window are made anew for each
 * test, in that order, and the window goes before the data it works with. The modal catcher lives
 * as long as the test object, so its record is emptied between tests. Runs work on other threads,
 * so results are read after the button shows its final text or after a timed wait.
 */
#include "appdatafolder.h"
#include "buttontextrecorder.h"
#include "fixturefile.h"
#include "modalcatcher.h"
#include "replacerun.h"
#include "runhistory.h"
#include "runundo.h"
#include "settings.h"
#include "specialfiles.h"
#include "widget.h"

#include <QAction>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <system_error>

// Lets specialFileInTheList_data keep the enum in a column of test data: QTest::addColumn and
// QFETCH need a type that Qt's meta type system knows. The macro has to stand outside any
// namespace, before the first use of the type.
Q_DECLARE_METATYPE(SpecialFiles::Kind)

namespace {

// The three texts a button at rest can show in these tests. They are compared whole, so a refused
// run (idleText) or a stopped one (stoppedText) cannot pass for a finished one in
// waitForCompletion().
const QString idleText = QStringLiteral("开始替换(CTRL+SHIFT+H)");
const QString doneText = QStringLiteral("开始替换(CTRL+SHIFT+H)【替换完成!】");
const QString stoppedText = QStringLiteral("开始替换(CTRL+SHIFT+H)【已停止】");

} // namespace

// One press of the start button, end to end: the real form, real files, real worker threads.
class TestRun : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function, once per data row. The data folder lies inside
    // the temporary folder and the window is created last, so both exist for the window's whole
    // life.
    void init()
    {
        // cleanup() does not drop this folder: a test's files stay on disk until the next init()
        // replaces the pointer, or until the test object is destroyed.
        m_dir.reset(new QTemporaryDir);
        // The working folder belongs to the whole process, not to the test object, so it has to be
        // set again for each new temporary folder.
        QVERIFY2(m_dir->isValid() && QDir::setCurrent(m_dir->path()), "fresh working folder");
        m_data.reset(new AppDataFolder(m_dir->filePath(QStringLiteral("data"))));
        m_window.reset(new Widget);
        // The catcher is a plain member and outlives the test; without this, boxes of an earlier
        // test would be counted by the size checks of the next.
        m_catcher.seen.clear();
    }

    // QtTest calls this after a failed or skipped test as well, which is why pipes are let go here
    // and not at the end of the test that made them.
    void cleanup()
    {
        // A worker found waiting on a pipe is let go, or the window would not close.
        for (const QString& pipe : qAsConst(m_pipes))
            SpecialFiles::release(pipe);
        // The list outlives the test too; emptied, it does not hand the paths of a former folder
        // to release() again.
        m_pipes.clear();
        m_window.reset();
        m_data.reset();
    }

    // Shows that rules work in the order of their rows, each on the result of the one before, and
    // that the button's text passes through each count. "one a\nb" becomes "one b\nb" by the first
    // rule and "one 中\n中" by the second; it is written with CR LF line ends.
    void mode1OverThreeFiles()
    {
        const QStringList paths = makeFiles({"one a\nb", "a\r\na", "none"});
        addFiles(0, paths);
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "b"}, {"b", "中"}});
        ButtonTextRecorder recorder(startButton(), replaceRun());

        // The click returns before the files are done, so record() right after it notes the bare
        // start text, without a count. The second record(), after the wait, notes the completion
        // text; the counts between them come from the recorder's own watching of the run.
        startButton()->click();
        recorder.record();
        waitForCompletion();
        recorder.record();

        // The last count shows while the run's records are saved; the completion follows them.
        QStringList expected{QStringLiteral("替换中..."), QStringLiteral("替换中...【1/3】"),
                             QStringLiteral("替换中...【2/3】"), QStringLiteral("替换中...【3/3】"),
                             doneText};
        QCOMPARE(recorder.texts(), expected);
        QVERIFY2(startButton()->isEnabled(), "idle again");
        QCOMPARE(readBytes(paths[0]), QByteArray("one 中\r\n中"));
        // The CR LF already in this file stays a single line end: "\r\n" does not turn into
        // "\r\r\n".
        QCOMPARE(readBytes(paths[1]), QByteArray("中\r\n中"));
        QCOMPARE(readBytes(paths[2]), QByteArray("none"));
        QVERIFY2(m_catcher.seen.isEmpty(), qPrintable(m_catcher.texts().join(QLatin1Char('|'))));
    }

    // The button keeps one size while it counts (and while the run's records are saved), and gets the form's
    // size limits back at the end; it is painted on a timer while it counts and as usual again at the end.
    void startButtonSizeHeldOnlyWhileCounting()
    {
        // Three files give three worker reports, and so three samples of the button's size limits.
        const QStringList paths = makeFiles({"a", "a", "a"});
        addFiles(0, paths);
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        const QSize minimum = startButton()->minimumSize();
        const QSize maximum = startButton()->maximumSize();
        QVector<bool> fixedWhileCounting;
        // A widget whose minimum and maximum sizes are equal has a fixed size. The limits are
        // sampled at each report, while the run is still counting.
        const auto connection = connect(replaceRun(), &ReplaceRun::workerReported, [&] {
            fixedWhileCounting << (startButton()->minimumSize() == startButton()->maximumSize());
        });
        startButton()->click();
        waitForCompletion();
        // The lambda holds references to locals of this function, so the connection must not
        // outlast it.
        disconnect(connection);
        // The length counts too: a report that did not arrive would leave fewer than three samples
        // and fail here.
        QCOMPARE(fixedWhileCounting, (QVector<bool>{true, true, true}));
        QCOMPARE(startButton()->minimumSize(), minimum);
        QCOMPARE(startButton()->maximumSize(), maximum);
        QVERIFY2(startButton()->updatesEnabled(), "the button is no longer painted after the run");
        // Tried repeatedly, because a layout gives a widget its new size through events that are
        // handled later.
        QTRY_VERIFY2(startButton()->width() >= startButton()->fontMetrics().horizontalAdvance(doneText),
                     "the completion text does not fit the button");
    }

    // The mode column is the tab's index, so "mode 1" is 0 and "mode 2" is 1. The first row fixes
    // which warning wins: with neither files nor rules, the one about the file list is shown.
    void refusals_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<bool>("withRules");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString noFiles = QStringLiteral("纯文本文件列表为空,请添加纯文本文件到列表!");
        const QString warning = QStringLiteral("警告");
        QTest::newRow("mode 1, nothing at all") << 0 << false << false << warning << noFiles;
        QTest::newRow("mode 1, rules but no files") << 0 << false << true << warning << noFiles;
        // Here the title carries an exclamation mark, unlike the one kept in the variable above;
        // titles are compared exactly.
        QTest::newRow("mode 1, files but no rules")
            << 0 << true << false << QStringLiteral("警告!") << QStringLiteral("无替换内容，请填写!");
        QTest::newRow("mode 2, no files") << 1 << false << true << warning << noFiles;
    }

    // A refused press must show one box, bring the button back to idle and leave the file's bytes
    // as they were.
    void refusals()
    {
        QFETCH(int, mode);
        QFETCH(bool, withFiles);
        QFETCH(bool, withRules);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QStringList paths = makeFiles({"a\n"});
        if (withFiles)
            addFiles(mode, paths);
        if (withRules)
            setRules(table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        // addFiles() also switches the tab, but it is skipped in the rows without files, so the
        // mode is chosen here for all rows.
        tabs1()->setCurrentIndex(mode);

        startButton()->click();

        // Compared without a wait: the refusal has to happen within the click itself, before
        // click() returns.
        QCOMPARE(m_catcher.seen.size(), 1);
        QCOMPARE(m_catcher.seen[0].title, title);
        QCOMPARE(m_catcher.seen[0].text, text);
        QCOMPARE(m_catcher.seen[0].parent.data(), static_cast<QWidget*>(m_window.data()));
        QCOMPARE(m_catcher.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(startButton()->text(), idleText);
        QVERIFY2(startButton()->isEnabled(), "back to idle");
        // QAbstractButton::setText() replaces the button's shortcut with whatever mnemonic the new
        // text has. Code that changes the text must therefore set the shortcut again, and this
        // catches it when it doesn't.
        QCOMPARE(startButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
        // Gives a worker started by mistake the time to write before the bytes are compared.
        QTest::qWait(50);
        QCOMPARE(readBytes(paths[0]), QByteArray("a\n"));
    }

    // Traced: the keyword typed as a\nb matches the real line break between "a" and "b", and the
    // replacement puts CR LF between "1" and "2". The file's own backslash followed by "n" is
    // ordinary text and stays. The "x" stays as well, since the rule x to y stands in the entry
    // row.
    void ruleRowsAsTyped()
    {
        // The entry row is never read, whatever it holds; "\n" typed as two characters is a line break.
        const QStringList paths = makeFiles({"a\r\nb a\\nb x"});
        addFiles(0, paths);
        QTableWidget* rules = table(QStringLiteral("tableWidget_key"));
        setRules(rules, {{"a\\nb", "1\\n2"}});
        rules->blockSignals(true); // text in the entry row without the growth that typing would cause
        // setRules() leaves one empty row below the rules; rowCount() - 1 is that entry row.
        rules->setItem(rules->rowCount() - 1, 0, new QTableWidgetItem(QStringLiteral("x")));
        rules->setItem(rules->rowCount() - 1, 1, new QTableWidgetItem(QStringLiteral("y")));
        rules->blockSignals(false);
        press();
        QCOMPARE(readBytes(paths[0]), QByteArray("1\r\n2 a\\nb x"));
    }

    // In the grid, column 0 holds the keyword and column n + 1 the replacements for file n. File 0
    // reads A1 and A2 from column 1, file 1 reads B1 and B2 from column 2.
    void mode2PairsEachFileWithItsColumn()
    {
        const QStringList paths = makeFiles({"k1 k2", "k1 k2", "k1 k2"});
        addFiles(1, paths.mid(0, 2));
        QTableWidget* grid = table(QStringLiteral("tableWidget_list2"));
        setRules(grid, {{"k1", "A1", "B1"}, {"k2", "A2", "B2"}});
        addFiles(1, paths.mid(2)); // added after the keywords: its cells hold no items
        // One keyword column and three file columns.
        QCOMPARE(grid->columnCount(), 4);
        QVERIFY2(!grid->item(0, 3), "the late file's cells are empty");
        press();
        QCOMPARE(readBytes(paths[0]), QByteArray("A1 A2"));
        QCOMPARE(readBytes(paths[1]), QByteArray("B1 B2"));
        // Cells without an item count as empty replacements: both keywords go and the space
        // between them is what remains of "k1 k2".
        QCOMPARE(readBytes(paths[2]), QByteArray(" "));
    }

    // Mode 2 does not refuse a run without keywords, unlike mode 1 in refusals(). The files are
    // still written again, which normalises them.
    void mode2WithOnlyTheEntryRowRewritesUnchanged()
    {
        const QStringList paths = makeFiles({"x\ny", "\xEF\xBB\xBFz"});
        addFiles(1, paths);
        press();
        QVERIFY2(m_catcher.seen.isEmpty(), "no warning in mode 2 without keywords");
        QCOMPARE(startButton()->text(), doneText);
        // Written again without any rule, the bare LF becomes CR LF here, and the next file loses
        // its three-byte UTF-8 mark.
        QCOMPARE(readBytes(paths[0]), QByteArray("x\r\ny"));
        QCOMPARE(readBytes(paths[1]), QByteArray("z"));
    }

    // One file that cannot be read must not keep the others from being rewritten, nor the button
    // from reaching its completion text, on which press() waits.
    void aFailingFileIsListedAndTheRunCompletes()
    {
        const QStringList paths = makeFiles({"a", "a", "a"});
        addFiles(0, paths);
        // Removed after it was listed, so the list still holds the path when the run begins.
        QVERIFY(QFile::remove(paths[1]));
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        press();
        QCOMPARE(startButton()->text(), doneText);
        QVERIFY2(startButton()->isEnabled(), "idle again");
        // Not waited for: the box has to be on record by the time press() has seen the completion
        // text.
        QCOMPARE(m_catcher.seen.size(), 1);
        QCOMPARE(m_catcher.seen[0].title, QStringLiteral("警告"));
        QCOMPARE(m_catcher.seen[0].parent.data(), static_cast<QWidget*>(m_window.data()));
        QVERIFY2(m_catcher.seen[0].text.contains(paths[1]), qPrintable(m_catcher.seen[0].text));
        QVERIFY2(!m_catcher.seen[0].text.contains(paths[0]), "only the failed file is listed");
        QVERIFY2(!QFile::exists(paths[1]), "a missing file is not created");
        QCOMPARE(readBytes(paths[0]), QByteArray("b"));
        QCOMPARE(readBytes(paths[2]), QByteArray("b"));
    }

    // Many small files: workers end while others start and earlier ones wind down.
    void moreFilesThanRunAtOnce()
    {
        // Each text carries its own index and a single "a", so a result written to the wrong file
        // would show in the last loop.
        QList<QByteArray> texts;
        for (int i = 0; i < 500; ++i)
            texts << "file " + QByteArray::number(i) + " a";
        const QStringList paths = makeFiles(texts);
        addFiles(0, paths);
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        ButtonTextRecorder recorder(startButton(), replaceRun());
        startButton()->click();
        // Notes the start text before the event loop runs again and the first count replaces it.
        recorder.record();
        waitForCompletion();
        // One start text and one text for each of the 500 files, 501 in all. The completion text
        // is not among them, as record() is not called again after the wait.
        QCOMPARE(recorder.texts().size(), paths.size() + 1);
        QCOMPARE(recorder.texts().constLast(), QStringLiteral("替换中...【500/500】"));
        QCOMPARE(startButton()->text(), doneText);
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(readBytes(paths[i]), QStringLiteral("file %1 b").arg(i).toUtf8());
    }

    // Replacing "a" with "aa" doubles the text at each run, so the number of runs can be read from
    // the file: "a", then "aa", then "aaaa".
    void aNewRunAfterTheLast()
    {
        const QStringList paths = makeFiles({"a"});
        addFiles(0, paths);
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "aa"}});
        press();
        m_window->show();
        // A window's shortcuts work while it is active; without this wait the keys could be lost.
        QVERIFY(QTest::qWaitForWindowActive(m_window.data()));
        QTest::keyClick(m_window.data(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        // The bytes are waited for first because the button still shows the completion text of the
        // first run: a wait on the text alone could end before the second run had begun.
        QTRY_COMPARE(readBytes(paths[0]), QByteArray("aaaa"));
        QTRY_COMPARE(startButton()->text(), doneText);
    }

    // Destroying the window during a run must wait for the files being written and drop those not
    // yet begun, so that each file holds either its old or its new content in full.
    void closingDuringARunLeavesNoFileHalfWritten()
    {
        // Nine bytes repeated 200000 times, 1.8 million bytes a file, which keeps the workers busy
        // long enough for the window to be closed on them.
        const QByteArray original = QByteArray("abcdefgh\n").repeated(200000);
        QByteArray expected = original;
        expected.replace("\n", "\r\n").replace("a", "XYZ");
        QList<QByteArray> texts;
        // Three times as many files as can run at once, so about two thirds are still waiting when
        // the run starts.
        for (int i = 0; i < 3 * ReplaceRun::maxRunningWorkers(); ++i)
            texts << original;
        const QStringList paths = makeFiles(texts);
        addFiles(0, paths);
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "XYZ"}});
        startButton()->click();
        // The files wait for the run folder, made on a thread of its own; once it is, the start button
        // counts and is painted on its timer only.
        QTRY_VERIFY2(!startButton()->updatesEnabled(), "the run is under way");
        m_window.reset(); // the window closes while workers run and others wait
        int rewritten = 0;
        for (const QString& path : paths) {
            const QByteArray bytes = readBytes(path);
            // With whole contents on both sides, a file cut short or partly rewritten matches
            // neither.
            QVERIFY2(bytes == original || bytes == expected,
                     qPrintable(path + QStringLiteral(": half-written")));
            // The comparison adds 1 or 0.
            rewritten += bytes == expected;
        }
        QVERIFY2(rewritten < paths.size(), "waiting workers were not started after the close");
        QCOMPARE(readSetting(QStringLiteral("dvoCf"), QStringLiteral("set"), QStringLiteral("way")),
                 QStringLiteral("0"));
    }

    // Esc during a run, as Ctrl+C on the command line: the files being written are finished, no other is
    // started; the box names every file left alone, the button says the run stopped, and the kept run takes
    // back the files that were done.
    void stopFinishesTheFilesBeingWrittenAndStartsNoOther()
    {
        // Nine bytes repeated 160000 times, 1.44 million bytes a file.
        const QByteArray original = QByteArray("abcdefgh\n").repeated(160000);
        QByteArray expected = original;
        expected.replace("\n", "\r\n").replace("a", "XYZ");
        QList<QByteArray> texts;
        // Twelve times as many files as can run at once: the stop comes after the first file is
        // reported, and plenty must still be waiting then.
        for (int i = 0; i < 12 * ReplaceRun::maxRunningWorkers(); ++i)
            texts << original;
        const QStringList paths = makeFiles(texts);
        addFiles(0, paths);
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "XYZ"}});
        auto* stop = m_window->findChild<QAction*>(QStringLiteral("stopAction"));
        QVERIFY(stop);
        QCOMPARE(stop->shortcut(), QKeySequence(Qt::Key_Escape));
        QVERIFY2(!stop->isEnabled(), "nothing to stop before a run");
        QVERIFY2(startButton()->actions().contains(stop), "in the start button's menu");
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.data()));
        bool enabledDuringRun = false;
        // Esc is sent once the event loop is back, not from within the signal, so the stop does
        // not arrive in the middle of the run's own handling of a finished file. Several files may
        // report and send it more than once.
        const auto connection = connect(replaceRun(), &ReplaceRun::fileReported, this, [&] {
            enabledDuringRun = stop->isEnabled();
            QTimer::singleShot(0, m_window.data(),
                               [this] { QTest::keyClick(m_window.data(), Qt::Key_Escape); });
        });
        startButton()->click();
        // press() would not do here, as a stopped run does not reach the completion text it waits
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(startButton()->text() == stoppedText, 30000);
        // The lambda writes to a local of this function; the connection ends before later signals
        // could reach it.
        disconnect(connection);
        QVERIFY(enabledDuringRun);
        QVERIFY2(!stop->isEnabled(), "nothing to stop after the run");
        QCOMPARE(startButton()->shortcut(), QKeySequence(QStringLiteral("CTRL+SHIFT+H")));

        QStringList done;
        QStringList untouched;
        for (const QString& path : paths) {
            const QByteArray bytes = readBytes(path);
            QVERIFY2(bytes == original || bytes == expected,
                     qPrintable(path + QStringLiteral(": half-written")));
            (bytes == expected ? done : untouched) << path;
        }
        QVERIFY2(!done.isEmpty(), "the files being written were finished");
        QVERIFY2(!untouched.isEmpty(), "no file was left alone");
        // Waited for, as the box may open a little after the button's text has changed.
        QTRY_COMPARE(m_catcher.seen.size(), 1);
        const QStringList lines = m_catcher.seen[0].text.split(QLatin1Char('\n'));
        // QStringList::value() gives an empty string for a line that isn't there, so a short text
        // fails the comparison and does not read past the list.
        QCOMPARE(lines.value(0),
                 QStringLiteral("已停止：改写 %1 个文件，不变 0 个，失败 0 个；%2 个文件未处理，保持原样。")
                     .arg(done.size())
                     .arg(untouched.size()));
        QCOMPARE(lines.value(1), QStringLiteral("未处理和失败的文件："));
        // Compares the names of at most ten untouched files, in the order of the list; they follow
        // the two lines checked above.
        for (int i = 0; i < qMin(10, untouched.size()); ++i)
            QCOMPARE(lines.value(i + 2), untouched[i] + QStringLiteral("（替换已停止，文件未变）"));
        QVERIFY2(startButton()->toolTip().contains(QStringLiteral("未处理 %1 个").arg(untouched.size())),
                 qPrintable(startButton()->toolTip()));

        const RunHistory::Run kept = RunHistory(Widget::backupFolder()).lastUndoable();
        // The kept run counts the two groups apart: files for those rewritten, stopped for those
        // left alone. Only the first group has anything to take back.
        QCOMPARE(kept.files, done.size());
        QCOMPARE(kept.stopped, untouched.size());
        // Calls the undo directly on the run's folder, without the window and its question.
        const RunUndo::Outcome undone = RunUndo::undo(kept.folder, false);
        QCOMPARE(undone.restored, done.size());
        QVERIFY(undone.notRestored.isEmpty());
        for (const QString& path : paths)
            QVERIFY2(readBytes(path) == original, qPrintable(path));
    }

    // A file of 50 MB or more shows on the start button how far its reading is, in per cent, beside the
    // count of the files done.
    void aLargeFileShowsItsProgressOnTheStartButton()
    {
        // Nine bytes times 6 * 1024 * 1024 is 56623104 bytes, just above 50 MB.
        const QString large = writeFixture(m_dir->filePath(QStringLiteral("large.txt")),
                                           QByteArray("abcdefgh\n").repeated(6 * 1024 * 1024));
        const QStringList small = makeFiles({"a", "a"});
        addFiles(0, QStringList{large} + small);
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        QStringList shown;
        // After the window's own receiver, which was connected first.
        const auto connection =
            connect(replaceRun(), &ReplaceRun::fileProgress, this, [&] { shown << startButton()->text(); });
        startButton()->click();
        waitForCompletion();
        disconnect(connection);
        // At least ten reports, so that the percentage moves in steps the user can follow.
        QVERIFY2(shown.size() >= 10, qPrintable(shown.join(QLatin1Char('|'))));
        // The count is optional because the large file may report before any other is done. It
        // stops at 2 of 3, since the large file is itself still unfinished. Group 1 is the count,
        // group 2 the percentage.
        const QRegularExpression form(QStringLiteral("^替换中\\.\\.\\.(【[0-2]/3】)? large\\.txt (\\d+)%$"));
        int last = -1;
        for (const QString& text : qAsConst(shown)) {
            const QRegularExpressionMatch match = form.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            const int percent = match.captured(2).toInt();
            // The percentage may repeat but not fall; starting from -1 lets the first report be 0.
            QVERIFY2(percent >= last && percent <= 100, qPrintable(text));
            last = percent;
        }
        QVERIFY2(last >= 90, qPrintable(shown.last()));
        QCOMPARE(readBytes(small[0]), QByteArray("b"));
    }

    // Keywords and replacements are paired line by line in the text view, so one keyword against
    // two replacements has no sure pairing and the run is refused.
    void aRunFromTheTextViewWithUnequalLinesStops()
    {
        const QStringList paths = makeFiles({"a b"});
        addFiles(0, paths);
        setRules(table(QStringLiteral("tableWidget_key")), {{"a", "x"}});
        auto* views = m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget_2"));
        // The table was filled first with a valid rule, a to x; a run that took its rules from
        // there would turn "a b" into "x b" and fail the last check.
        views->setCurrentIndex(1);
        m_window->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit_s1"))
            ->setPlainText(QStringLiteral("b"));
        m_window->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit_s2"))
            ->setPlainText(QStringLiteral("1\n2"));
        startButton()->click();
        // Leaves time for a second box or for a write before both are ruled out.
        QTest::qWait(100);
        QCOMPARE(m_catcher.seen.size(), 1);
        QCOMPARE(m_catcher.seen[0].text, QStringLiteral("关键字与预替换内容数量不相同,请检查!"));
        QCOMPARE(startButton()->text(), idleText);
        QVERIFY2(startButton()->isEnabled(), "idle again");
        QCOMPARE(readBytes(paths[0]), QByteArray("a b"));
    }

    // The engine puts an empty keyword's replacement between every two characters: a row with a replacement
    // but no keyword stops the run and the preview before any file is read, and the box names the row.
    void aRowWithoutKeywordStops_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("text");
        // The row number in the text counts from 1. The two wordings differ because the rule table
        // and the grid of mode 2 name their first column differently.
        const QString table = QStringLiteral("第 2 行的被替换关键字为空，无法替换，请填写或删除该行。");
        const QString grid = QStringLiteral("第 2 行的关键字为空，无法替换，请填写或删除该行。");
        QTest::newRow("mode 1, run") << 0 << false << table;
        QTest::newRow("mode 1, preview") << 0 << true << table;
        QTest::newRow("mode 2, run") << 1 << false << grid;
        QTest::newRow("mode 2, preview") << 1 << true << grid;
    }

    void aRowWithoutKeywordStops()
    {
        QFETCH(int, mode);
        QFETCH(bool, preview);
        QFETCH(QString, text);
        const QStringList paths = makeFiles({"张三", "张三"});
        addFiles(mode, paths);
        QTableWidget* rules =
            table(mode == 0 ? QStringLiteral("tableWidget_key") : QStringLiteral("tableWidget_list2"));
        setRules(rules, {{"甲", "乙"}, {"丙", "只有替换内容", "只有替换内容"}, {"张", "王", "王"}});
        // Row 0 is emptied completely and is no fault; row 1 keeps its replacement without a
        // keyword and stops the run. Row 2 is a good rule that would turn 张三 into 王三, so unchanged
        // files show that nothing ran.
        eraseKeywords(rules, {0, 1}, {0});

        if (preview)
            m_window->findChild<QAction*>(QStringLiteral("previewAction"))->trigger();
        else
            startButton()->click();

        QTRY_COMPARE(m_catcher.seen.size(), 1);
        QCOMPARE(m_catcher.seen[0].className, QStringLiteral("QMessageBox"));
        QCOMPARE(m_catcher.seen[0].title, QStringLiteral("警告"));
        QCOMPARE(m_catcher.seen[0].text, text);
        QCOMPARE(m_catcher.seen[0].parent.data(), static_cast<QWidget*>(m_window.data()));
        // The offending row is selected for the user. It is row 1 counted from 0, the same row the
        // box calls 2: the empty row above it is counted as well.
        QCOMPARE(rules->currentRow(), 1);
        QCOMPARE(startButton()->text(), idleText);
        QVERIFY2(startButton()->isEnabled(), "back to idle");
        QTest::qWait(100);
        QCOMPARE(m_catcher.seen.size(), 1);
        for (const QString& path : paths)
            QCOMPARE(readBytes(path), QByteArray("张三"));
    }

    // A row with nothing in it changes nothing and is left out; the other rules run.
    void anEmptyRowIsLeftOut_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("mode 1") << 0;
        QTest::newRow("mode 2") << 1;
    }

    void anEmptyRowIsLeftOut()
    {
        QFETCH(int, mode);
        const QStringList paths = makeFiles({"张三"});
        addFiles(mode, paths);
        QTableWidget* rules =
            table(mode == 0 ? QStringLiteral("tableWidget_key") : QStringLiteral("tableWidget_list2"));
        setRules(rules, {{"甲", "乙"}, {"张", "王"}, {"丙", "丁"}});
        // Rows 0 and 2 lose both cells. What is left is 张 to 王, which matches once in 张三; that is
        // the single match the tool tip must give.
        eraseKeywords(rules, {0, 2}, {0, 2});
        press();
        QVERIFY2(m_catcher.seen.isEmpty(), qPrintable(m_catcher.texts().join(QLatin1Char('|'))));
        QCOMPARE(readBytes(paths[0]), QByteArray("王三"));
        QVERIFY2(startButton()->toolTip().contains(QStringLiteral("共 1 处匹配")),
                 qPrintable(startButton()->toolTip()));
    }

    // Rows left empty change nothing; a table of only such rows runs without rules, as a grid without
    // keywords does: the files are written again in the chosen encoding with CR LF line ends.
    void onlyEmptyRowsRunWithoutRules()
    {
        const QStringList paths = makeFiles({"a\n"});
        addFiles(0, paths);
        QTableWidget* rules = table(QStringLiteral("tableWidget_key"));
        setRules(rules, {{"a", "b"}});
        // The table now holds one row without content besides the entry row. That is not the
        // refusal of refusals(), where no row had been added at all.
        eraseKeywords(rules, {0}, {0});
        press();
        QVERIFY2(m_catcher.seen.isEmpty(), qPrintable(m_catcher.texts().join(QLatin1Char('|'))));
        QCOMPARE(readBytes(paths[0]), QByteArray("a\r\n"));
    }

    // A pipe or a device in the list, also one put in a listed file's place before the press: the run ends,
    // the box names it with what it is, it stays what it was, and the window closes at once.
    void specialFileInTheList_data()
    {
        using SpecialFiles::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("putInPlaceLater");
        QTest::addColumn<QString>("reason");
        const QString pipe = QStringLiteral("不是普通文件（命名管道）");
        const QString device = QStringLiteral("不是普通文件（字符设备）");
        // The reason is the text expected in brackets after the path in the box; the third column
        // tells whether the path is a regular file when it is listed and is swapped afterwards.
        QTest::newRow("pipe, mode 1") << Kind::Pipe << 0 << false << pipe;
        QTest::newRow("pipe, mode 2") << Kind::Pipe << 1 << false << pipe;
        QTest::newRow("pipe in a listed file's place") << Kind::Pipe << 0 << true << pipe;
        QTest::newRow("pipe in a listed file's place, mode 2") << Kind::Pipe << 1 << true << pipe;
        QTest::newRow("device, mode 1") << Kind::CharacterDevice << 0 << false << device;
        // Reading this device would not come to an end by itself, so it has to be refused by its
        // kind and not by what reading it gives.
        QTest::newRow("endless device, mode 2") << Kind::ZeroDevice << 1 << false << device;
        QTest::newRow("device in a listed file's place") << Kind::CharacterDevice << 0 << true << device;
    }

    // The special file is listed between two ordinary ones, so the run has to get past it to reach
    // the last.
    void specialFileInTheList()
    {
        QFETCH(SpecialFiles::Kind, kind);
        QFETCH(int, mode);
        QFETCH(bool, putInPlaceLater);
        QFETCH(QString, reason);
        const QStringList paths = makeFiles({"a", "a"});
        const QString special = m_dir->filePath(QStringLiteral("p.txt"));
        // Either an ordinary file is listed and replaced later, or the special file is made now.
        // make() returns a reason when it cannot, and the row is then skipped, not failed.
        if (putInPlaceLater)
            QVERIFY(writeBytes(special, "a"));
        else if (const QString notMade = SpecialFiles::make(kind, special); !notMade.isEmpty())
            QSKIP(qPrintable(notMade));
        // Noted before the run, so that cleanup() can free a waiting worker even if a check below
        // ends the test early.
        if (kind == SpecialFiles::Kind::Pipe)
            m_pipes << special;
        addFiles(mode, {paths[0], special, paths[1]});
        // Listing does not turn the path away; it is the run that refuses it.
        QCOMPARE((mode == 0 ? m_window->mode1Paths() : m_window->mode2Paths()).size(), 3);
        if (putInPlaceLater) {
            QVERIFY(QFile::remove(special));
            if (const QString notMade = SpecialFiles::make(kind, special); !notMade.isEmpty())
                QSKIP(qPrintable(notMade));
        }
        // In mode 2 each file has its own column: "b" for the first, "c" for the special file and
        // "d" for the last, which is why the last comparison of bytes depends on the mode.
        if (mode == 0)
            setRules(table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        else
            setRules(table(QStringLiteral("tableWidget_list2")), {{"a", "b", "c", "d"}});

        press();
        QVERIFY2(startButton()->isEnabled(), "idle again");
        QVERIFY2(m_window->findChild<QPushButton*>(QStringLiteral("pushButton_ClearAll"))->isEnabled(),
                 "clear-all is back");
        QCOMPARE(m_catcher.seen.size(), 1);
        QVERIFY2(
            m_catcher.seen[0].text.contains(special + QStringLiteral("（") + reason + QStringLiteral("）")),
            qPrintable(m_catcher.seen[0].text));
        QVERIFY2(!m_catcher.seen[0].text.contains(paths[0]), "only the special file is listed");
        QVERIFY2(SpecialFiles::isStill(kind, special), "it is still what it was, not a regular file");
        QCOMPARE(readBytes(paths[0]), QByteArray("b"));
        QCOMPARE(readBytes(paths[1]), mode == 0 ? QByteArray("b") : QByteArray("d"));
        // Timed, because a worker still blocked on the pipe would hold up the closing. The window
        // is reset here, which leaves cleanup() a null pointer to reset again, and that does
        // nothing.
        QElapsedTimer clock;
        clock.start();
        m_window.reset();
        QVERIFY2(clock.elapsed() < 5000, "closing the window waited");
    }

    // One file dropped under two hard-link names is listed once, in Mode 2 with one column, and rewritten
    // once: "x" -> "xx" gives "xx", not "xxxx".
    void hardLinkedNamesListedAndRewrittenOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("mode 1") << 0;
        QTest::newRow("mode 2") << 1;
    }

    void hardLinkedNamesListedAndRewrittenOnce()
    {
        QFETCH(int, mode);
        const QStringList paths = makeFiles({"x"});
        const QString otherName = m_dir->filePath(QStringLiteral("other name.txt"));
        // Some file systems have no hard links.
        if (!makeHardLink(paths[0], otherName))
            QSKIP("no hard links here");
        // Two separate drops: the second has to be checked against what is already listed, not
        // just within one drop. The name that came first is the one kept.
        addFiles(mode, {paths[0]});
        addFiles(mode, {otherName});
        QCOMPARE((mode == 0 ? m_window->mode1Paths() : m_window->mode2Paths()).paths(), paths);
        if (mode == 0) {
            QCOMPARE(table(QStringLiteral("tableWidget_list1"))->rowCount(), 1);
            setRules(table(QStringLiteral("tableWidget_key")), {{"x", "xx"}});
        } else {
            // The keyword column and one file column; a second file column would mean the other
            // name had been listed too.
            QCOMPARE(table(QStringLiteral("tableWidget_list2"))->columnCount(), 2);
            setRules(table(QStringLiteral("tableWidget_list2")), {{"x", "xx"}});
        }
        press();
        QCOMPARE(readBytes(paths[0]), QByteArray("xx"));
        QVERIFY2(m_catcher.seen.isEmpty(), qPrintable(m_catcher.texts().join(QLatin1Char('|'))));
    }

private:
    // The finders below rely on the object names set in the form. findChild() returns null for a
    // name that isn't there, so renaming a widget means changing its name here too.
    QPushButton* startButton()
    {
        return m_window->findChild<QPushButton*>(QStringLiteral("pushButton_replace"));
    }
    // Found by its type, without a name: the run object has to be among the window's children.
    ReplaceRun* replaceRun() { return m_window->findChild<ReplaceRun*>(); }
    QTabWidget* tabs1() { return m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget_1")); }
    QTableWidget* table(const QString& name) { return m_window->findChild<QTableWidget*>(name); }

    // Writes f0.txt, f1.txt and so on, and returns the paths in the order of the contents. A
    // second call within one test would use the same names again.
    QStringList makeFiles(const QList<QByteArray>& contents)
    {
        QStringList paths;
        for (int i = 0; i < contents.size(); ++i) {
            paths << writeFixture(m_dir->filePath(QStringLiteral("f%1.txt").arg(i)), contents[i]);
        }
        return paths;
    }

    // Files join a mode the way a user drops them on the window while that mode's tab shows.
    void addFiles(int mode, const QStringList& paths)
    {
        // The tab decides which mode's list takes the drop.
        tabs1()->setCurrentIndex(mode);
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        // As with a real drag, the drop goes to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() returns after the event was handled, so the events and their data can live
        // on the stack.
        QApplication::sendEvent(m_window.data(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.data(), &drop);
        // At least as many, not exactly as many: files listed by an earlier call stay in the
        // count.
        QCOMPARE(m_window->mode1Paths().size() + m_window->mode2Paths().size() >= paths.size(), true);
    }

    // Rules typed row by row: each row's first cell is the keyword, the others its replacements.
    static void setRules(QTableWidget* table, const QVector<QVector<const char*>>& rows)
    {
        // One row more than the rules, left empty below them as the entry row. The table takes
        // ownership of the items.
        table->setRowCount(rows.size() + 1);
        for (int row = 0; row < rows.size(); ++row)
            for (int column = 0; column < rows[row].size(); ++column)
                table->setItem(row, column, new QTableWidgetItem(QString::fromUtf8(rows[row][column])));
    }

    // Cells erased after the rows below them were typed, as a user does: an erased cell is never refused.
    static void eraseKeywords(QTableWidget* table, const QVector<int>& keywordRows,
                              const QVector<int>& replacementRows)
    {
        // The keyword cells must have items already, so setRules() has to come first; replacement
        // cells may lack one and are tested for it.
        for (int row : keywordRows)
            table->item(row, 0)->setText(QString());
        for (int row : replacementRows)
            for (int column = 1; column < table->columnCount(); ++column) {
                if (QTableWidgetItem* cell = table->item(row, column))
                    cell->setText(QString());
            }
    }

    // For runs that are expected to finish. After a refusal or a stop the completion text does not
    // come, and the wait below fails once its time is up.
    void press()
    {
        startButton()->click();
        waitForCompletion();
    }

    void waitForCompletion()
    {
        // A failed check returns from this helper alone; the calling test is marked as failed but
        // goes on to its next line.
        QTRY_VERIFY2_WITH_TIMEOUT(startButton()->text() == doneText, qPrintable(startButton()->text()),
                                  20000);
    }

    // Members are destroyed in reverse order, so the window goes before the application data and
    // the data before the folder, as in cleanup().
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<AppDataFolder> m_data;
    QScopedPointer<Widget> m_window;
    ModalCatcher m_catcher;
    // Paths of pipes made by the current test, to be let go before the window closes.
    QStringList m_pipes;
};

// Makes the application object and runs the private slots. The .moc file is included because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRun)
#include "tst_run.moc"
