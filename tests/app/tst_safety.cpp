/*
 * Checks what guards the user's files in the real window: runs kept as backups, undo, the history,
 * the preview, and the import and export of rules. Each test gets a new fixture, with its folder
 * and window, and a new catcher that records modal dialogs and answers them, either with a chosen
 * button or through a handler the test sets. The handler or answer has to be in place before the
 * action that opens the dialog, since the dialog is dealt with while that action is still running.
 * Handlers copy what they see into locals, which the test compares once the dialog is gone. An
 * undo that goes ahead adds two boxes to the record, its question and its outcome.
 */
#include "backupmanifest.h"
#include "keptrunworker.h"
#include "modalcatcher.h"
#include "pipewatchdog.h"
#include "previewdialog.h"
#include "rulefiletext.h"
#include "runhistory.h"
#include "runnotes.h"
#include "sizelimits.h"
#include "specialfiles.h"
#include "tmpfs.h"
#include "windowfixture.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextBlock>

#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

// The window's safety net on the real form: every run kept in the application data, undo, the preview,
// the history and rules to and from files.
class TestSafety : public QObject
{
    Q_OBJECT

private slots:
    // The window comes before the catcher and, in cleanup(), goes after it, so a handler still set
    // does not meet a window that is already gone.
    void init()
    {
        m_fixture.reset(new WindowFixture);
        QVERIFY(m_fixture->isValid());
        m_catcher.reset(new ModalCatcher);
    }

    void cleanup()
    {
        m_catcher.reset();
        m_fixture.reset();
    }

    void backupsLiveInTheApplicationData()
    {
        QCOMPARE(Widget::backupFolder(), AppDataFolder::location() + QStringLiteral("/backups"));
#ifdef Q_OS_UNIX
        // Shows that the data folder has been moved into the fixture's own folder, so the runs
        // made by these tests stay apart from those of the user who runs them.
        QVERIFY2(Widget::backupFolder().startsWith(m_fixture->path(QStringLiteral("data"))),
                 qPrintable(Widget::backupFolder()));
#endif
    }

    // Follows one run through its three records: the manifest with the old contents, the notes
    // read by RunHistory, and the tool tip of the start button.
    void everyRunIsKept()
    {
        const QStringList files = m_fixture->makeFiles({"a one", "a two\n", "none"});
        const QVector<QByteArray> before = contents(files);
        m_fixture->addFiles(0, files);
        // Five matches in all: "a one" and "a two" have an "a" and an "o" each, and "none" has one
        // "o". That is why the tool tip below counts three rewritten files and five matches.
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")),
                                {{"a", "b"}, {"o", "0"}});
        QVERIFY(m_fixture->press());
        QCOMPARE(readBytes(files[0]), QByteArray("b 0ne"));

        const QStringList runs = BackupManifest::runFolders(Widget::backupFolder());
        QCOMPARE(runs.size(), 1);
        BackupManifest manifest;
        QString error;
        QVERIFY2(manifest.load(runs[0], &error), qPrintable(error));
        // A valid finishing time tells a completed run from one that was broken off.
        QVERIFY2(manifest.finished.isValid(), "the manifest is complete");
        QCOMPARE(manifest.rules,
                 (QStringList{QStringLiteral("\"a\" -> \"b\""), QStringLiteral("\"o\" -> \"0\"")}));
        QCOMPARE(manifest.keptFiles(), 3);
        // Entries are matched to files by path, so the manifest may list them in another order
        // than the window does.
        for (int i = 0; i < files.size(); ++i) {
            QByteArray kept;
            const BackupEntry& entry = manifest.entries[i];
            QVERIFY2(manifest.readBackup(entry, &kept, &error), qPrintable(error));
            QCOMPARE(kept, before[files.indexOf(entry.path)]);
        }
        const RunHistory::Run run = RunHistory::describe(runs[0]);
        // Modes count from 1 in the records, while addFiles() takes the tab's index, counted from
        // 0.
        QCOMPARE(run.mode, 1);
        QCOMPARE(run.files, 3);
        // Only the first line of the tool tip is compared; section() with a line feed as separator
        // cuts it out.
        QCOMPARE(m_fixture->startButton()->toolTip().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("上次替换：改写 3 个，不变 0 个，失败 0 个；共 5 处匹配。"));
        QVERIFY2(m_catcher->seen.isEmpty(), qPrintable(m_catcher->texts().join(QLatin1Char('|'))));
    }

    // In mode 2 each file has its own replacements, so the rules kept with the run are the
    // keywords alone: "k" without "1" or "2".
    void mode2RunIsKeptWithItsKeywords()
    {
        const QStringList files = m_fixture->makeFiles({"k", "k"});
        m_fixture->addFiles(1, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_list2")), {{"k", "1", "2"}});
        QVERIFY(m_fixture->press());
        QCOMPARE(readBytes(files[1]), QByteArray("2"));
        const QStringList runs = BackupManifest::runFolders(Widget::backupFolder());
        QCOMPARE(runs.size(), 1);
        const RunHistory::Run run = RunHistory::describe(runs[0]);
        QCOMPARE(run.mode, 2);
        QCOMPARE(run.rules, QStringList{QStringLiteral("\"k\"")});
    }

    // Without a place to keep the old contents, no file is touched and the press is refused.
    void noBackupFolderNoRun()
    {
        // The application's folder is made first so that a plain file can take the name of the
        // backup folder; no folder can then be created there.
        QVERIFY(QDir().mkpath(AppDataFolder::location()));
        QVERIFY(writeBytes(Widget::backupFolder(), "a file where the folder should be"));
        const QStringList files = m_fixture->makeFiles({"a"});
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        // Clicked directly, not through press(), because a refused run does not reach the
        // completion text.
        m_fixture->startButton()->click();
        // The wait is needed here, as the run folder is made on another thread and the refusal
        // comes back from it.
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        QCOMPARE(m_catcher->seen[0].title, QStringLiteral("警告"));
        QVERIFY2(m_catcher->seen[0].text.startsWith(QStringLiteral("无法备份原内容，文件未改：")),
                 qPrintable(m_catcher->seen[0].text));
        QTRY_COMPARE(m_fixture->startButton()->text(), QStringLiteral("开始替换(CTRL+SHIFT+H)"));
        QVERIFY(m_fixture->startButton()->isEnabled());
        QCOMPARE(readBytes(files[0]), QByteArray("a"));
    }

#ifdef Q_OS_UNIX
    // A file whose old content does not fit where the runs are kept is left as it was and named.
    void fileThatCannotBeKeptIsNotRewritten()
    {
        // A file system of 256 KB is mounted where the runs are kept. The small file's content
        // fits and the one of 1 MB does not.
        Tmpfs small(AppDataFolder::location(), QStringLiteral("256k"));
        if (!small.mounted())
            QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + small.error()));
        const QStringList files = m_fixture->makeFiles({"a small", QByteArray(1024 * 1024, 'a')});
        const QByteArray large = readBytes(files[1]);
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        // The run as a whole completes; the file that could not be kept counts as failed.
        QVERIFY(m_fixture->press());
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        // "a small" holds two matches, which gives "b smbll".
        QCOMPARE(readBytes(files[0]), QByteArray("b smbll"));
        QVERIFY2(readBytes(files[1]) == large, "the large file is as it was");
        const QString text = m_catcher->seen[0].text;
        QVERIFY2(text.contains(files[1] + QStringLiteral("（无法备份原内容，文件未改：")), qPrintable(text));
        QVERIFY2(!text.contains(files[0]), qPrintable(text));
        // The two matches are those of the small file. The large one, made of nothing but "a",
        // adds none, because it was not rewritten.
        QCOMPARE(m_fixture->startButton()->toolTip().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("上次替换：改写 1 个，不变 0 个，失败 1 个；共 2 处匹配。"));
    }

    // With the application data in a folder all users share, another user's link or folder where the window
    // keeps its runs, or a folder on the way that others may write to, would give that user the old contents:
    // the press is refused with the reason and no file is touched. Under the sticky bit, the window's own
    // folder serves.
    void keptRunsGoNowhereAnotherUserCouldChange_data()
    {
        QTest::addColumn<QString>("planted"); // where the window's folder would be
        QTest::addColumn<QString>("named"); // below the test's folder, in the reason; empty: the run is kept
        QTest::addColumn<QString>("reason");

        const auto row = [](const char* name, const char* planted, const char* named, const char* reason) {
            QTest::newRow(name) << QString::fromUtf8(planted) << QString::fromUtf8(named)
                                << QString::fromUtf8(reason);
        };
        // The user ID matches the one given to chown() below.
        const char* const theirs = "属于其他用户（用户 ID 1234）";
        row("another user's link", "link", "data/app", theirs);
        row("another user's folder", "folder", "data/app", theirs);
        // Needs no other owner: the permissions of the data folder alone are the reason, so this
        // row also runs without root.
        row("a data folder others may write to", "nothing, no sticky bit", "data",
            "其他用户可以写入（权限 0777）");
        // The control row: with an empty name the test expects the run to be kept.
        row("nothing planted", "nothing", "", "");
    }

    void keptRunsGoNowhereAnotherUserCouldChange()
    {
        QFETCH(QString, planted);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        // Only root may give a file to another user, so these two rows are skipped for anyone
        // else.
        if ((planted == QLatin1String("link") || planted == QLatin1String("folder")) && geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        const QString data = m_fixture->path(QStringLiteral("data"));
        const QString own = AppDataFolder::location();
        QCOMPARE(QFileInfo(own).absolutePath(), data);
        // The rows write "app" for the application's folder; its real name is put in here before
        // the path is compared with the reason shown.
        named.replace(QStringLiteral("data/app"), QStringLiteral("data/") + QFileInfo(own).fileName());
        const QString his = m_fixture->path(QStringLiteral("his"));
        QVERIFY(QDir().mkpath(data) && QDir().mkpath(his));
        // 01777 is the mode of a shared folder such as /tmp: anyone may create entries, but the
        // sticky bit keeps users from removing or renaming those of others. 0777 lacks that
        // protection.
        QVERIFY(chmod(QFile::encodeName(data).constData(),
                      planted.endsWith(QLatin1String("no sticky bit")) ? 0777 : 01777) == 0);
        // Without root the change of owner fails. That is accepted, as the rows still running then
        // do not depend on this folder's owner.
        QVERIFY(chown(QFile::encodeName(his).constData(), 1234, 1234) == 0 || geteuid() != 0);
        if (planted == QLatin1String("link")) {
            // The link leads to a folder of the same foreign user.
            QVERIFY(symlink(QFile::encodeName(his).constData(), QFile::encodeName(own).constData()) == 0);
            // lchown() changes the owner of the link itself; chown() would follow it to the folder
            // behind.
            QVERIFY(lchown(QFile::encodeName(own).constData(), 1234, 1234) == 0);
        } else if (planted == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(own));
            // Open to everyone, so that a lack of write permission cannot be what stops the
            // window; the owner has to be the reason.
            QVERIFY(chmod(QFile::encodeName(own).constData(), 0777) == 0);
            QVERIFY(chown(QFile::encodeName(own).constData(), 1234, 1234) == 0);
        }
        const QStringList files = m_fixture->makeFiles({"password=hunter2"});
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"hunter2", "*"}});
        if (named.isEmpty()) {
            QVERIFY(m_fixture->press());
            QCOMPARE(readBytes(files[0]), QByteArray("password=*"));
            QVERIFY(!onlyRun().isEmpty());
            struct stat status = {};
            QVERIFY(lstat(QFile::encodeName(own).constData(), &status) == 0);
            // The mask takes in the permission bits with the set-ID and sticky bits: the window's
            // own folder must be open to its owner and nobody else. lstat() does not follow links,
            // so this is the entry itself.
            QCOMPARE(status.st_mode & 07777, mode_t(0700));
            return;
        }
        m_fixture->startButton()->click();
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        // Three parts are joined: the backup folder asked for, the folder on the way to it that
        // was found unfit, and why.
        QCOMPARE(m_catcher->seen[0].text,
                 QStringLiteral("无法备份原内容，文件未改：the backup folder cannot be used: %1: %2: %3")
                     .arg(Widget::backupFolder(), m_fixture->path(named), reason));
        QCOMPARE(readBytes(files[0]), QByteArray("password=hunter2"));
        // Nothing was written through the link either; hidden entries are listed too, so a
        // temporary file would show.
        QCOMPARE(QDir(his).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }
#endif

    // At a run's start the oldest runs go: 20 are left, the new one among them.
    void oldRunsGoAtTheStartOfARun()
    {
        const QString backups = Widget::backupFolder();
        // Twenty-two planted runs and the new one make 23. Twenty may stay, so days 1 to 3 go and
        // day 4 is the oldest left.
        for (int day = 1; day <= 22; ++day) {
            const QString folder =
                backups + QStringLiteral("/202601%1-000000-000").arg(day, 2, 10, QLatin1Char('0'));
            QVERIFY(QDir().mkpath(folder));
            // The notes are all that is put into these folders; they hold no manifest and no kept
            // files.
            RunNotes notes;
            notes.rewritten = 1;
            QString error;
            QVERIFY2(notes.write(folder, &error), qPrintable(error));
        }
        const QStringList files = m_fixture->makeFiles({"a"});
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        QVERIFY(m_fixture->press());
        // The checks below take the first folder for the oldest and the last for the newest: names
        // begin with the date, so sorting them by name sorts them by age.
        const QStringList runs = BackupManifest::runFolders(backups);
        QCOMPARE(runs.size(), 20);
        QCOMPARE(QDir(runs.first()).dirName(), QStringLiteral("20260104-000000-000"));
        QVERIFY2(!QDir(runs.last()).dirName().startsWith(QStringLiteral("202601")), "the new run stays");
    }

    // Making the run folder, taking out old runs and saving the run's records wait for the disk, which after
    // a run over large files may still be writing gigabytes: the window's thread leaves them to the worker's,
    // and the run completes once its records are saved.
    void keptRunIsMadeAndSavedOffTheWindowThread()
    {
        const QString backups = Widget::backupFolder();
        QStringList old;
        // As many runs as may be kept, so that the new one pushes out exactly the oldest.
        for (int day = 1; day <= RunHistory::defaultMaxRuns; ++day) {
            old << backups + QStringLiteral("/202601%1-000000-000").arg(day, 2, 10, QLatin1Char('0'));
            QVERIFY(QDir().mkpath(old.last()));
            RunNotes notes;
            notes.rewritten = 1;
            QString error;
            QVERIFY2(notes.write(old.last(), &error), qPrintable(error));
        }
        auto* worker = m_fixture->window()->findChild<KeptRunWorker*>(QStringLiteral("keptRunWorker"));
        QVERIFY(worker);
        QThread* startedOn = nullptr;
        QThread* savedOn = nullptr;
        bool oldestGoneAtStart = false;
        bool saved = false;
        // A direct connection runs the lambda on the thread that emits the signal, which is what
        // currentThread() is to tell. An automatic one would be queued to the thread of this test
        // object, the window's, and would report that thread whichever one had emitted.
        connect(
            worker, &KeptRunWorker::started, this,
            [&](bool made) {
                startedOn = QThread::currentThread();
                // Checked at the moment the folder is reported as made: the oldest run is already
                // gone and the second oldest is still there.
                oldestGoneAtStart = made && !QFileInfo::exists(old.first()) && QFileInfo::exists(old.at(1));
            },
            Qt::DirectConnection);
        connect(
            worker, &KeptRunWorker::saved, this,
            [&](bool whole) {
                savedOn = QThread::currentThread();
                saved = whole;
            },
            Qt::DirectConnection);
        bool finishedAtCompletion = false;
        // Looks at the disk while the completion signal is being handled. Reading the records
        // after the wait would not show whether they were saved before the signal or just after
        // it.
        connect(m_fixture->window(), &Widget::runCompleted, this, [&] {
            BackupManifest manifest;
            QString error;
            finishedAtCompletion = manifest.load(onlyNewRun(), &error) && manifest.finished.isValid() &&
                                   RunNotes().read(onlyNewRun());
        });
        runMode1(m_fixture->makeFiles({"a"}), {{"a", "b"}});
        // The pointer is null if the signal did not come, so the first half tells a missing signal
        // from one on the wrong thread.
        QVERIFY2(startedOn && startedOn != m_fixture->window()->thread(), "the run folder is made elsewhere");
        QVERIFY2(oldestGoneAtStart, "the oldest run is taken out in the same step, the next one stays");
        QVERIFY2(savedOn && savedOn != m_fixture->window()->thread(), "the records are saved elsewhere");
        QVERIFY(saved);
        QVERIFY2(finishedAtCompletion, "the manifest and the notes are saved when the run completes");
    }

    // The undo has to bring back bytes and not just text: the UTF-8 mark and the bare LF of the
    // second file, which a run's rewriting would not keep, must both return.
    void undoGivesEveryFileBackByteForByte()
    {
        // The second text is split into two literals because a hex escape takes in each hex digit
        // that follows: written together, the "a" after \xBF would be read as part of the escape.
        const QStringList files = m_fixture->makeFiles({"a one",
                                                        "\xEF\xBB\xBF"
                                                        "a two\n",
                                                        "none", ""});
        const QVector<QByteArray> before = contents(files);
        runMode1(files, {{"a", "b"}});
        // Makes sure the run changed something; otherwise the comparison after the undo would hold
        // without any undo.
        QVERIFY(readBytes(files[0]) != before[0]);
        pressUndo();
        // The question first, then the outcome.
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        const ModalCatcher::Seen question = m_catcher->seen[0];
        QCOMPARE(question.title, QStringLiteral("撤销替换"));
        // "none" and the empty file read the same after the run: there is nothing to put back, and nothing
        // to tell of either.
        QVERIFY2(question.text.endsWith(QStringLiteral("的替换：\n将把改写的 2 个文件恢复为替换前的内容。")),
                 qPrintable(question.text));
        QCOMPARE(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(m_catcher->seen[1].title, QStringLiteral("撤销替换"));
        QCOMPARE(m_catcher->seen[1].text, QStringLiteral("已恢复 2 个文件。"));
        QCOMPARE(contents(files), before);
        // The run folder stays after the undo and is marked, so that the next undo passes it over.
        QVERIFY(RunHistory::describe(onlyRun()).undone);
        QVERIFY2(m_fixture->startButton()->isEnabled(), "idle again");
    }

    // One count everywhere: a file without a match is "不变" in the preview, on the start button after the
    // run, in the history, and its undo neither counts nor mentions it.
    void previewButtonHistoryAndUndoCountAlike()
    {
        // One match in the first file, two in the second and none in the third: two files to
        // rewrite, one unchanged, three matches. The same numbers are looked for in four places.
        const QStringList files = m_fixture->makeFiles({"a one", "a a two", "none"});
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        QString previewTotals;
        // Called while the preview is open. It waits for the dry run, reads the totals and then
        // clicks the dialog's own start button, which begins the real run.
        m_catcher->setHandler([&](QDialog* dialog) {
            auto* preview = static_cast<PreviewDialog*>(dialog);
            QVERIFY(QTest::qWaitFor([&] { return preview->isComplete(); }, 20000));
            previewTotals = dialog->findChild<QLabel*>(QStringLiteral("previewTotals"))->text();
            dialog->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
        });
        pressPreview();
        // The click in the preview took the place of press(), so the wait is made separately.
        QVERIFY(m_fixture->waitForCompletion());
        QCOMPARE(previewTotals,
                 QStringLiteral("共 3 个文件：将改写 2 个，不变 1 个，将失败 0 个；共 3 处匹配。"));
        QCOMPARE(m_fixture->startButton()->toolTip().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("上次替换：改写 2 个，不变 1 个，失败 0 个；共 3 处匹配。"));

        QString historyCounts;
        // Set for the next dialog, the history: the counts are read from column 2 of its first
        // row, and the dialog is then closed.
        m_catcher->setHandler([&](QDialog* dialog) {
            historyCounts =
                dialog->findChild<QTableWidget*>(QStringLiteral("historyTable"))->item(0, 2)->text();
            dialog->reject();
        });
        action(QStringLiteral("historyAction"))->trigger();
        QCOMPARE(historyCounts, QStringLiteral("改写 2 个，不变 1 个，失败 0 个"));

        // Emptied so that the undo's question and outcome are entries 0 and 1.
        m_catcher->seen.clear();
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        QVERIFY2(
            m_catcher->seen[0].text.endsWith(QStringLiteral("\n将把改写的 2 个文件恢复为替换前的内容。")),
            qPrintable(m_catcher->seen[0].text));
        QCOMPARE(m_catcher->seen[1].text, QStringLiteral("已恢复 2 个文件。"));
        QCOMPARE(readBytes(files[1]), QByteArray("a a two"));
    }

    // The start button counts the files of an undo, and then no longer tells of the run taken back.
    void undoCountsOnTheStartButton()
    {
        QList<QByteArray> texts;
        for (int i = 0; i < 30; ++i)
            texts << "a";
        const QStringList files = m_fixture->makeFiles(texts);
        runMode1(files, {{"a", "b"}});
        QStringList shown;
        // A timer of 0 ms fires at each pass of the event loop. Reading the button's text then and
        // noting just the changes gives the sequence the user could have seen.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString text = m_fixture->startButton()->text();
            // The test for an empty list comes first, as last() must not be called on one.
            if (shown.isEmpty() || shown.last() != text)
                shown << text;
        });
        watch.start(0);
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        watch.stop();
        QVERIFY2(shown.contains(QStringLiteral("撤销中...【30/30】")),
                 qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(m_fixture->startButton()->text(), QStringLiteral("开始替换(CTRL+SHIFT+H)【撤销完成】"));
        // Setting a button's text drops its shortcut, and an undo changes the text many times; the
        // keys have to be back at the end.
        QCOMPARE(m_fixture->startButton()->shortcut(), QKeySequence(QStringLiteral("CTRL+SHIFT+H")));
        QCOMPARE(readBytes(files[29]), QByteArray("a"));
    }

    // Esc during an undo: the file at hand is put back, no other; the next undo takes back the rest.
    void stoppedUndoLeavesTheRestForTheNext()
    {
        // Enough files that many are left when Esc arrives, soon after the first ones are put
        // back.
        QList<QByteArray> texts;
        for (int i = 0; i < 1500; ++i)
            texts << "a";
        const QStringList files = m_fixture->makeFiles(texts);
        runMode1(files, {{"a", "b"}});
        QTimer escape;
        QObject::connect(&escape, &QTimer::timeout, [&] {
            // Once the question is answered and some of the files are put back.
            const QString text = m_fixture->startButton()->text();
            // The three conditions pick a moment in the middle: a count is shown, it is above
            // zero, and it is not the final one, when there would be nothing left to stop.
            if (text.startsWith(QStringLiteral("撤销中...【")) &&
                !text.startsWith(QStringLiteral("撤销中...【0/")) &&
                text != QStringLiteral("撤销中...【1500/1500】")) {
                // Stopped before the key is sent, so that Esc is pressed once.
                escape.stop();
                QTest::keyClick(m_fixture->window(), Qt::Key_Escape);
            }
        });
        escape.start(0);
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        // How many files were done by then depends on timing. The two numbers are therefore read
        // from the text and checked by their sum and against the files.
        const QRegularExpression stopped(
            QStringLiteral("^已停止撤销：已恢复 (\\d+) 个文件，(\\d+) 个文件未处理，可再次撤销。$"));
        const QRegularExpressionMatch match = stopped.match(m_catcher->seen[1].text);
        QVERIFY2(match.hasMatch(), qPrintable(m_catcher->seen[1].text));
        const int restored = match.captured(1).toInt();
        const int left = match.captured(2).toInt();
        QCOMPARE(restored + left, files.size());
        QVERIFY(restored > 0 && left > 0);
        QCOMPARE(m_fixture->startButton()->text(), QStringLiteral("开始替换(CTRL+SHIFT+H)【已停止】"));
        int asBefore = 0;
        for (const QString& file : files)
            asBefore += readBytes(file) == "a";
        // The number told to the user has to be the number of files that really hold their old
        // content.
        QCOMPARE(asBefore, restored);

        // The second undo takes up the same run. If 40 files were restored before, it restores the
        // other 1460 and reports the 40 as already holding their old content; the two numbers
        // change places.
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 4);
        QCOMPARE(
            m_catcher->seen[3].text,
            QStringLiteral("已恢复 %1 个文件。\n另有 %2 个文件已是替换前的内容。").arg(left).arg(restored));
        for (const QString& file : files)
            QVERIFY2(readBytes(file) == "a", qPrintable(file));
    }

    // The undo's question keeps each sentence on one line: the box has no line to wrap (it once left the
    // last character of a long line on a line of its own).
    void undoQuestionWrapsNoLine()
    {
        // Twenty files put a number of two digits into the sentences.
        QList<QByteArray> texts;
        for (int i = 0; i < 20; ++i)
            texts << "a";
        runMode1(m_fixture->makeFiles(texts), {{"a", "b"}});
        // The catcher would answer the boxes before they could be measured, so a timer takes its
        // place for this test. cleanup() then resets a null pointer, which does no harm.
        m_catcher.reset();
        QStringList wrapped;
        int boxes = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // Between the boxes there is no modal widget, or one not yet shown; the timer just
            // comes round again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            ++boxes;
            // The object name Qt itself gives to the text label of a QMessageBox.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            for (const QString& line : label->text().split(QLatin1Char('\n'))) {
                // A label breaks a line that is wider than the room inside it. Measuring each
                // sentence with the label's own font finds this without looking at pixels.
                if (label->fontMetrics().horizontalAdvance(line) > label->contentsRect().width())
                    wrapped << line;
            }
            // With this variable set to a path prefix, each box is also saved as a picture,
            // numbered 1 and 2. Unset, it has no effect on the test.
            if (!qEnvironmentVariableIsEmpty("DARVIO_BOX_SHOT"))
                box->grab().save(qEnvironmentVariable("DARVIO_BOX_SHOT") + QString::number(boxes) +
                                 QStringLiteral(".png"));
            // Closes the box and lets the undo go on to the next one.
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(20);
        pressUndo();
        QTRY_COMPARE(boxes, 2);
        QVERIFY2(wrapped.isEmpty(), qPrintable(wrapped.join(QLatin1Char('|'))));
    }

    void cancelledUndoChangesNothing()
    {
        const QStringList files = m_fixture->makeFiles({"a"});
        runMode1(files, {{"a", "b"}});
        // The answer the catcher gives to message boxes from here on, in place of agreeing.
        m_catcher->answer = QMessageBox::Cancel;
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        // Time in which an undo that went on in spite of the answer would show its outcome or
        // change the file.
        QTest::qWait(50);
        QCOMPARE(m_catcher->seen.size(), 1);
        QCOMPARE(readBytes(files[0]), QByteArray("b"));
        QVERIFY2(!RunHistory::describe(onlyRun()).undone, "the run can still be undone");
    }

    // Undo puts a file back only while it still holds what the run wrote; a later edit would be
    // lost otherwise.
    void fileEditedAfterTheRunIsLeftAloneAndNamed()
    {
        const QStringList files = m_fixture->makeFiles({"a one", "a two"});
        runMode1(files, {{"a", "b"}});
        QVERIFY(writeBytes(files[1], "edited"));
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        // The files are examined before the question is asked, so it already tells how many can be
        // put back and how many can't.
        QVERIFY2(m_catcher->seen[0].text.contains(
                     QStringLiteral("将把改写的 1 个文件恢复为替换前的内容。\n另有 1 个文件")),
                 qPrintable(m_catcher->seen[0].text));
        const QString result = m_catcher->seen[1].text;
        QVERIFY2(result.startsWith(QStringLiteral("已恢复 1 个文件。\n以下 1 个文件未恢复，保持现状：\n")),
                 qPrintable(result));
        QVERIFY2(result.contains(files[1] + QStringLiteral("（替换后文件又被修改，未还原）")),
                 qPrintable(result));
        QVERIFY2(!result.contains(files[0]), qPrintable(result));
        QCOMPARE(readBytes(files[0]), QByteArray("a one"));
        QCOMPARE(readBytes(files[1]), QByteArray("edited"));
    }

    // A rewritten file replaced by a named pipe: the question and the outcome name it at once, and the pipe
    // stays a pipe.
    void undoRefusesAPipeInAFilesPlace()
    {
        const QStringList files = m_fixture->makeFiles({"a one", "a two"});
        runMode1(files, {{"a", "b"}});
        // The swap comes after the run, so the run's record still names the path as a file it
        // rewrote.
        QVERIFY(QFile::remove(files[1]));
        const QString notMade = SpecialFiles::make(SpecialFiles::Kind::Pipe, files[1]);
        if (!notMade.isEmpty())
            QSKIP(qPrintable(notMade));
        // Has to be in place before the undo starts: an undo that opened the pipe to read it would
        // wait for a writer that does not come. The check at the end tells whether the watchdog
        // had to step in.
        const PipeWatchdog watchdog({files[1]});
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        QVERIFY2(m_catcher->seen[0].text.contains(
                     QStringLiteral("将把改写的 1 个文件恢复为替换前的内容。\n另有 1 个文件")),
                 qPrintable(m_catcher->seen[0].text));
        QVERIFY2(m_catcher->seen[1].text.contains(files[1] + QStringLiteral("（不是普通文件（命名管道））")),
                 qPrintable(m_catcher->seen[1].text));
        QCOMPARE(readBytes(files[0]), QByteArray("a one"));
        QVERIFY2(SpecialFiles::isStill(SpecialFiles::Kind::Pipe, files[1]), "still a pipe");
        QVERIFY2(!watchdog.fired(), "the undo waited on the pipe");
    }

    // Undo works from what was kept, after the program was closed and opened again; each press takes back
    // one more run, newest first.
    void undoAfterARestartTakesBackOneRunAtATime()
    {
        const QStringList files = m_fixture->makeFiles({"a"});
        runMode1(files, {{"a", "b"}});
        QTest::qWait(2); // run folders are named by the millisecond
        // The one rule is edited in its cells: the first run turned "a" into "b", the second turns
        // "b" into "c".
        m_fixture->table(QStringLiteral("tableWidget_key"))->item(0, 0)->setText(QStringLiteral("b"));
        m_fixture->table(QStringLiteral("tableWidget_key"))->item(0, 1)->setText(QStringLiteral("c"));
        QVERIFY(m_fixture->press());
        QCOMPARE(readBytes(files[0]), QByteArray("c"));
        // Closes and opens the window, so what the undo knows from here on comes from the disk.
        m_fixture->restart();
        // Walks back one run at each press: "c" to "b", then "b" to "a". The third press finds no
        // run left and shows a single box, which is why the last count goes up by one and not by
        // two.
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        QCOMPARE(readBytes(files[0]), QByteArray("b"));
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 4);
        QCOMPARE(readBytes(files[0]), QByteArray("a"));
        pressUndo();
        QTRY_COMPARE(m_catcher->seen.size(), 5);
        QCOMPARE(m_catcher->seen[4].title, QStringLiteral("撤销替换"));
        QCOMPARE(m_catcher->seen[4].text, QStringLiteral("没有可以撤销的替换。"));
    }

    // In a text box Ctrl+Shift+Z is the box's redo, and nothing is undone.
    void textBoxKeepsItsRedo()
    {
        const QStringList files = m_fixture->makeFiles({"a"});
        runMode1(files, {{"a", "b"}});
        showActive();
        // The text view is on the second tab; a widget on a hidden tab cannot take the focus.
        m_fixture->child<QTabWidget>(QStringLiteral("tabWidget_2"))->setCurrentIndex(1);
        auto* keywords = m_fixture->child<QPlainTextEdit>(QStringLiteral("plainTextEdit_s1"));
        keywords->setFocus();
        QTRY_VERIFY(keywords->hasFocus());
        // Kept as it stands, whatever the view already shows, so that the box's undo can be
        // compared with it.
        const QString shown = keywords->toPlainText();
        QTest::keyClicks(keywords, QStringLiteral("xyz"));
        const QString typed = keywords->toPlainText();
        QTest::keyClick(keywords, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(keywords->toPlainText(), shown);
        // The same keys as the window's undo. A text box with the focus claims its own editing
        // keys before a shortcut gets them, so this must bring the typed text back and leave the
        // run alone.
        QTest::keyClick(keywords, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(keywords->toPlainText(), typed);
        // An undo by the window would open its question in this time.
        QTest::qWait(100);
        QVERIFY2(m_catcher->seen.isEmpty(), qPrintable(m_catcher->texts().join(QLatin1Char('|'))));
        QCOMPARE(readBytes(files[0]), QByteArray("b"));
        // The start button's menu still undoes.
        action(QStringLiteral("undoAction"))->trigger();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        QCOMPARE(readBytes(files[0]), QByteArray("a"));
    }

    // The start button's menu holds the same actions as the 替换 menu, with their keys beside them; its tool
    // tip says so.
    void startButtonMenu()
    {
        QPushButton* start = m_fixture->startButton();
        // With this policy Qt builds the context menu from the widget's own actions, so comparing
        // actions() compares the menu.
        QCOMPARE(start->contextMenuPolicy(), Qt::ActionsContextMenu);
        QStringList texts;
        // A separator has neither text nor keys and shows up in the list as a lone "|".
        for (const QAction* action : start->actions())
            texts << action->text() + QLatin1Char('|') + action->shortcut().toString();
        QCOMPARE(
            texts,
            (QStringList{QStringLiteral("预览…|Ctrl+Shift+P"), QStringLiteral("撤销上次替换|Ctrl+Shift+Z"),
                         QStringLiteral("替换记录…|"), QStringLiteral("停止|Esc"), QStringLiteral("|"),
                         QStringLiteral("转换编码|"), QStringLiteral("|"), QStringLiteral("自动识别编码|")}));
        // The tool tip before any run; later runs put their counts in it.
        QCOMPARE(start->toolTip(),
                 QStringLiteral("右键单击可预览、撤销或查看替换记录，这些也在“替换”菜单中"));
    }

    // The history lists the runs newest first; the run selected there is undone after the same question.
    void historyUndoesTheSelectedRun()
    {
        // The files lie in two folders, so each run touches its own and the folder column tells
        // the runs apart.
        const QStringList first = m_fixture->makeFiles({"a 1"}, QStringLiteral("first"));
        const QStringList second = m_fixture->makeFiles({"a 2"}, QStringLiteral("second"));
        runMode1(first, {{"a", "b"}});
        // Run folders are named by the millisecond, so two runs must not start within the same
        // one.
        QTest::qWait(2);
        // Empties the list, or the second run would also rewrite the first file.
        m_fixture->child<QPushButton>(QStringLiteral("pushButton_list1_Clear"))->click();
        m_fixture->addFiles(0, second);
        QVERIFY(m_fixture->press());

        QStringList states;
        QStringList boxes;
        bool clicked = false;
        QString name;
        // Called each time the history comes to the front. The first call notes the rows and
        // clicks undo, calls during the undo return at once, and the call after it notes the rows
        // again and closes the dialog.
        m_catcher->setHandler([&](QDialog* dialog) {
            name = dialog->objectName();
            auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("historyTable"));
            auto* undo = dialog->findChild<QPushButton*>(QStringLiteral("undoButton"));
            boxes.clear();
            // Title and the first three characters are enough to tell the question from the
            // outcome, and they hold no date or count.
            for (const ModalCatcher::Seen& seen : qAsConst(m_catcher->seen))
                boxes << seen.title + QLatin1Char('|') + seen.text.left(3);
            // The history comes to the front again while the undo is at work, and after it.
            if (clicked && !boxes.contains(QStringLiteral("撤销替换|已恢复")))
                return;
            // Mode, counts, folder and state of each run. The other columns are left out, as the
            // time of the run differs each time.
            QStringList rows;
            for (int row = 0; row < table->rowCount(); ++row)
                rows << table->item(row, 1)->text() + QLatin1Char(' ') + table->item(row, 2)->text() +
                            QLatin1Char(' ') + table->item(row, 3)->text() + QLatin1Char(' ') +
                            table->item(row, 5)->text();
            states << rows.join(QLatin1Char(','));
            if (clicked)
                return dialog->reject();
            clicked = true;
            // Later, so this catcher sees the question that the click opens.
            QTimer::singleShot(0, dialog, [table, undo] {
                // Row 1 is the older run, since the newest stands first. Undoing it shows that the
                // selected run is taken back and not simply the latest.
                table->selectRow(1);
                undo->click();
            });
        });
        // Returns once the dialog is closed, so the record can be read without a wait.
        action(QStringLiteral("historyAction"))->trigger();
        QCOMPARE(m_catcher->seen.value(0).title, QStringLiteral("替换记录"));
        QCOMPARE(name, QStringLiteral("historyDialog"));
        QVERIFY2(boxes.contains(QStringLiteral("撤销替换|撤销 ")), qPrintable(boxes.join(QLatin1Char(','))));
        // The counts in the preview's words, and the folder the run touched.
        const QString row = QStringLiteral("方式1 改写 1 个，不变 0 个，失败 0 个 ") +
                            QDir::toNativeSeparators(QFileInfo(first[0]).path()) + QLatin1Char(' ');
        // Two snapshots, before and after the undo: the rows stay the same except that the second
        // gains the word for undone.
        QCOMPARE(states, (QStringList{row + QLatin1Char(',') + row,
                                      row + QLatin1Char(',') + row + QStringLiteral("已撤销")}));
        // The file of the older run has its old content back; the newer run's result is untouched.
        QCOMPARE(readBytes(first[0]), QByteArray("a 1"));
        QCOMPARE(readBytes(second[0]), QByteArray("b 2"));
    }

    // The preview shows the engine's dry run of the current mode, and writes nothing.
    void previewShowsWhatTheRunWouldDo()
    {
        // One file for each outcome: a match, no match, and a failure. In the third, 0xD5
        // announces a two-byte UTF-8 character, but 0xC5 cannot continue one, so the file does not
        // decode as UTF-8.
        const QStringList files = m_fixture->makeFiles({"x\na one\ny", "none\r\n", "\xD5\xC5 a"});
        const QVector<QByteArray> before = contents(files);
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")),
                                {{"a", "b"}, {"typo", "x"}});
        // Filled in a fixed order, ten entries in all: the dialog's name and title, three rows,
        // the tool tips for path and rules, the totals, the unmatched rules, the whole view and
        // the line at its cursor.
        QStringList seen;
        m_catcher->setHandler([&](QDialog* dialog) {
            auto* preview = qobject_cast<PreviewDialog*>(dialog);
            QVERIFY2(preview, dialog->metaObject()->className());
            seen << dialog->objectName() + QLatin1Char('|') + dialog->windowTitle();
            QVERIFY(QTest::qWaitFor([&] { return preview->isComplete(); }, 20000));
            auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("previewFiles"));
            for (int row = 0; row < list->rowCount(); ++row)
                seen << list->item(row, 0)->text() + QLatin1Char(' ') + list->item(row, 1)->text() +
                            QLatin1Char(' ') + list->item(row, 2)->text() + QLatin1Char(' ') +
                            list->item(row, 3)->text();
            const int row = 0;
            // Selecting a row is what makes the view show that file.
            list->selectRow(row);
            seen << list->item(row, 0)->toolTip() << list->item(row, 2)->toolTip();
            seen << dialog->findChild<QLabel*>(QStringLiteral("previewTotals"))->text();
            auto* unmatched = dialog->findChild<QLabel*>(QStringLiteral("previewUnmatched"));
            // isVisibleTo() asks whether the label itself is hidden; a hidden one is noted as an
            // empty string.
            seen << (unmatched->isVisibleTo(dialog) ? unmatched->text() : QString());
            auto* view = dialog->findChild<QPlainTextEdit*>(QStringLiteral("previewView"));
            // The view is filled some time after the selection, so its text is waited for.
            QVERIFY(QTest::qWaitFor([&] { return view->toPlainText().contains(QStringLiteral("a one")); },
                                    10000));
            seen << view->toPlainText() << view->textCursor().block().text();
            dialog->reject();
        });
        pressPreview();
        // Waits for the full set, since takeFirst() and the indexes below rely on it.
        QTRY_VERIFY2(seen.size() >= 10, qPrintable(seen.join(QLatin1Char('|'))));
        // Takes the title off the front; from here on entries 0 to 2 are the rows, 4 the rule
        // counts, 5 the totals, 6 the unmatched rules, 7 the view and 8 the cursor's line.
        QCOMPARE(seen.takeFirst(), QStringLiteral("previewDialog|预览替换"));
        QCOMPARE(seen.mid(0, 3),
                 (QStringList{QStringLiteral("f0.txt UTF-8 1 将改写"), QStringLiteral("f1.txt UTF-8 0 不变"),
                              QStringLiteral("f2.txt UTF-8 0 将失败：编码不符")}));
        QCOMPARE(seen[4], QStringLiteral("\"a\" -> \"b\"：1\n\"typo\" -> \"x\"：0"));
        QCOMPARE(seen[5], QStringLiteral("共 3 个文件：将改写 1 个，不变 1 个，将失败 1 个；共 1 处匹配。"));
        // The rule with "typo" matches in no file and is named, so that a mistyped keyword can be
        // noticed before the run.
        QCOMPARE(seen[6],
                 QStringLiteral("以下 1 条规则在所有文件中都没有匹配，请检查关键字：\"typo\" -> \"x\""));
        // Unchanged lines begin with two spaces, the old line with a minus sign and the new one
        // with a plus sign.
        QCOMPARE(seen[7], QStringLiteral("  x\n- a one\n+ b one\n  y"));
        QCOMPARE(seen[8], QStringLiteral("- a one"));
        QCOMPARE(contents(files), before);
        // A preview leaves no kept run behind, as it rewrites nothing.
        QVERIFY2(BackupManifest::runFolders(Widget::backupFolder()).isEmpty(), "no run was made");
    }

    // A long file shows its change with three lines around it, and the view opens there; so does one large
    // enough that a run would stream it.
    void previewOfALongFileShowsItsChangeInContext_data()
    {
        QTest::addColumn<int>("padding");
        QTest::newRow("long") << 0;
        QTest::newRow("streamed by a run") << 2000;
    }

    void previewOfALongFileShowsItsChangeInContext()
    {
        QFETCH(int, padding);
        // Added to the end of each ordinary line: with 2000 dots the 5000 lines come to about ten
        // million bytes.
        const QByteArray pad(padding, '.');
        const auto line = [&pad](int number) -> QByteArray {
            return "line " + QByteArray::number(number) + pad;
        };
        QByteArray text;
        for (int number = 1; number <= 5000; ++number)
            text += (number == 4000 ? QByteArray("keyword here") : line(number)) + "\r\n";
        // Makes sure that the padded row is really above the size from which a run streams; if
        // that limit is raised, this fails and does not let the row lose its purpose unnoticed.
        QVERIFY(padding == 0 || text.size() > SizeLimits::streamFromBytes);
        // The debug log would hold the rewritten text, ten megabytes of it.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        // Runs when the function is left, also through a failed check, so the other tests keep
        // their log.
        const auto logAgain = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        const QStringList files = m_fixture->makeFiles({text});
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"keyword", "word"}});
        QString shown;
        QString atCursor;
        m_catcher->setHandler([&](QDialog* dialog) {
            auto* view = dialog->findChild<QPlainTextEdit*>(QStringLiteral("previewView"));
            // A plus sign and a space appear first with the changed line, so this waits for the
            // finished comparison.
            QVERIFY(
                QTest::qWaitFor([&] { return view->toPlainText().contains(QStringLiteral("+ ")); }, 20000));
            shown = view->toPlainText();
            atCursor = view->textCursor().block().text();
            dialog->reject();
        });
        pressPreview();
        QTRY_VERIFY(!shown.isEmpty());
        const auto context = [&line](int number) -> QString {
            return QStringLiteral("  ") + QString::fromLatin1(line(number));
        };
        QCOMPARE(shown, QStringLiteral("  ⋯ 第 1–3996 行未改变\n") + context(3997) + QLatin1Char('\n') +
                            context(3998) + QLatin1Char('\n') + context(3999) +
                            QStringLiteral("\n- keyword here\n+ word here\n") + context(4001) +
                            QLatin1Char('\n') + context(4002) + QLatin1Char('\n') + context(4003) +
                            QStringLiteral("\n  ⋯ 第 4004–5001 行未改变"));
        // The cursor decides where the view opens: at the change and not at the top of the file.
        QCOMPARE(atCursor, QStringLiteral("- keyword here"));
    }

    // The start button in the preview must lead to a full run, with the files rewritten and one
    // run kept; the preview itself adds none.
    void previewStartsTheRun()
    {
        const QStringList files = m_fixture->makeFiles({"a", "a a"});
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        // The button is clicked after the dry run is complete.
        m_catcher->setHandler([&](QDialog* dialog) {
            QVERIFY(
                QTest::qWaitFor([&] { return static_cast<PreviewDialog*>(dialog)->isComplete(); }, 20000));
            dialog->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
        });
        action(QStringLiteral("previewAction"))->trigger();
        QVERIFY(m_fixture->waitForCompletion());
        QCOMPARE(readBytes(files[1]), QByteArray("b b"));
        QCOMPARE(BackupManifest::runFolders(Widget::backupFolder()).size(), 1);
    }

    // The list keeps the order the files were listed in, whichever is done first; a click on a header sorts
    // it (counts as numbers), the columns are as wide as their texts, and Enter closes without a run.
    void previewKeepsTheListsOrder()
    {
        // Eleven million bytes in the file listed first, so the small ones after it are likely to
        // be finished earlier. With one "a" in each line it has 1536 * 1024 matches.
        const QByteArray large = QByteArray("a line\n").repeated(1536 * 1024);
        const QString longName = QStringLiteral("a file with a name long enough to be cut short in a list");
        QStringList files = m_fixture->makeFiles({large}, QStringLiteral("big"));
        // 10, 9 and 100 matches: sorted as numbers they come as 9, 10, 100, while sorted as text 9
        // would come last.
        files << m_fixture->makeFiles(
            {QByteArray("a").repeated(10), QByteArray("a").repeated(9), QByteArray("a").repeated(100)},
            longName);
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        QStringList listed;
        QStringList sorted;
        bool enterClosed = false;
        bool columnsFit = true;
        QString notFitting;
        m_catcher->setHandler([&](QDialog* dialog) {
            auto* preview = static_cast<PreviewDialog*>(dialog);
            QVERIFY(QTest::qWaitFor([&] { return preview->isComplete(); }, 20000));
            auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("previewFiles"));
            // The tool tip of the first column holds the whole path and can be compared with the
            // list of files.
            for (int row = 0; row < list->rowCount(); ++row)
                listed << list->item(row, 0)->toolTip();
            for (int row = 0; row < list->rowCount(); ++row) {
                for (int column = 0; column < list->columnCount(); ++column) {
                    const QString text = list->item(row, column)->text();
                    // A column narrower than its text would cut it short; the text is kept to be
                    // named in the failure.
                    if (list->columnWidth(column) < list->fontMetrics().horizontalAdvance(text)) {
                        columnsFit = false;
                        notFitting = text;
                    }
                }
            }
            // Clicks five pixels inside the header of column 2, the match counts. The section's
            // position is asked for because the widths depend on the texts.
            QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                              QPoint(list->horizontalHeader()->sectionViewportPosition(2) + 5, 5));
            for (int row = 0; row < list->rowCount(); ++row)
                sorted << list->item(row, 2)->text();
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return);
            // Rejected is the result that stands for closing without a run.
            enterClosed = !dialog->isVisible() && dialog->result() == QDialog::Rejected;
            // Closes the dialog in case Enter did not, so that a failure does not leave it open.
            if (dialog->isVisible())
                dialog->reject();
        });
        pressPreview();
        QTRY_VERIFY(!sorted.isEmpty());
        QCOMPARE(listed, files);
        QCOMPARE(sorted, (QStringList{QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("100"),
                                      QString::number(1536 * 1024)}));
        QVERIFY2(columnsFit, qPrintable(notFitting));
        QVERIFY(enterClosed);
        // Time for a run started by mistake to make its folder.
        QTest::qWait(50);
        QVERIFY2(BackupManifest::runFolders(Widget::backupFolder()).isEmpty(), "no run was made");
        QCOMPARE(m_fixture->startButton()->text(), QStringLiteral("开始替换(CTRL+SHIFT+H)"));
    }

    void previewCanBeCancelled()
    {
        // Forty files of 2.1 million bytes each, far more than can be previewed before the click
        // on cancel.
        QList<QByteArray> texts;
        for (int i = 0; i < 40; ++i)
            texts << QByteArray("a line\n").repeated(300000);
        const QStringList files = m_fixture->makeFiles(texts);
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        // Stays -1 until the handler has run, which tells "not called yet" from "no file
        // previewed".
        int rows = -1;
        QString status;
        bool cancelEnabled = true;
        m_catcher->setHandler([&](QDialog* dialog) {
            // Cancelled as soon as the dialog is up. The next check shows that the preview counts
            // as complete from then on, with no wait.
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            QVERIFY(static_cast<PreviewDialog*>(dialog)->isComplete());
            // Every file has its row; those not previewed have no result.
            auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("previewFiles"));
            QCOMPARE(list->rowCount(), 40);
            rows = 0;
            // A row without an item in column 3 has no result; the number of those with one has to
            // match the number in the status text.
            for (int row = 0; row < list->rowCount(); ++row)
                rows += list->item(row, 3) ? 1 : 0;
            status = dialog->findChild<QLabel*>(QStringLiteral("previewStatus"))->text();
            cancelEnabled = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->isEnabled();
            dialog->reject();
        });
        pressPreview();
        QTRY_VERIFY(rows >= 0);
        QVERIFY2(rows < files.size(), qPrintable(QString::number(rows)));
        QCOMPARE(status, QStringLiteral("预览已取消：只预览了 %1/40 个文件。").arg(rows));
        QVERIFY(!cancelEnabled);
        QCOMPARE(readBytes(files[0]).left(6), QByteArray("a line"));
    }

    // The preview goes through the same check as the start button: with an empty list it shows the
    // same warning, and no preview dialog follows.
    void previewWarnsAsThePressDoes()
    {
        pressPreview();
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        QCOMPARE(m_catcher->seen[0].text, QStringLiteral("纯文本文件列表为空,请添加纯文本文件到列表!"));
        QTest::qWait(50);
        QCOMPARE(m_catcher->seen.size(), 1);
    }

    void importRulesIntoTheTable_data()
    {
        // The button is stored as a plain number, which needs no registration as a meta type; the
        // test turns it back into a button.
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(QMessageBox::Yes);
        QTest::newRow("no") << int(QMessageBox::No);
    }

    // The rules in the table are replaced only when the user agrees.
    void importRulesIntoTheTable()
    {
        QFETCH(int, answer);
        const QString file = m_fixture->path(QStringLiteral("rules.csv"));
        // A UTF-8 mark, CR LF line ends, a quoted comma and a quoted line break. The second rule
        // is therefore one row of two cells, although it spans two lines of the file.
        QVERIFY(writeBytes(file, "\xEF\xBB\xBF张三,李四\r\n\"a,b\",\"x\ny\"\r\n"));
        QTableWidget* table = m_fixture->table(QStringLiteral("tableWidget_key"));
        WindowFixture::setRules(table, {{"old", "rule"}, {"another", "one"}});
        const QStringList before = tableRows(table);
        m_catcher->answer = QMessageBox::StandardButton(answer);
        answerFileDialogs({file});
        tableAction(table, QStringLiteral("importRulesAction"))->trigger();
        // trigger() returns after the dialogs are closed, so nothing is waited for.
        QCOMPARE(m_catcher->seen.size(), 2); // the file dialog, the question
        QCOMPARE(m_catcher->seen[1].title, QStringLiteral("导入规则"));
        QCOMPARE(m_catcher->seen[1].text, QStringLiteral("导入的规则将取代现有的 2 条规则。要导入吗？"));
        QCOMPARE(m_catcher->seen[1].buttons, QMessageBox::Yes | QMessageBox::No);
        // After a yes, the line break inside the cell is shown as a backslash and "n", the form in
        // which it is typed in the table. The last "|" is the empty entry row.
        QCOMPARE(tableRows(table), answer == QMessageBox::No
                                       ? before
                                       : (QStringList{QStringLiteral("张三|李四"),
                                                      QStringLiteral("a,b|x\\ny"), QStringLiteral("|")}));
    }

    // The question is asked only where something would be lost; rows or lines without content do
    // not count as rules.
    void importAsksOnlyWhereRulesWouldGo_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("holdsRules");
        QTest::newRow("empty table") << "table" << false;
        QTest::newRow("table of empty rows") << "empty rows" << false;
        QTest::newRow("text view with rules") << "text view" << true;
        QTest::newRow("empty text view") << "empty text view" << false;
        QTest::newRow("grid with keywords") << "grid" << true;
        QTest::newRow("empty grid") << "empty grid" << false;
    }

    void importAsksOnlyWhereRulesWouldGo()
    {
        QFETCH(QString, where);
        QFETCH(bool, holdsRules);
        const QStringList files = m_fixture->makeFiles({"甲"});
        const QString file = m_fixture->path(QStringLiteral("rules.csv"));
        // Holds for "grid" and "empty grid" alike; the text view is told apart by its ending in
        // the same way.
        const bool grid = where.endsWith(QLatin1String("grid"));
        // A grid file begins with a header naming the files its columns belong to; a rule file has
        // just keyword and replacement.
        QVERIFY(writeBytes(file, grid ? "关键字,f0.txt\r\n甲,乙\r\n" : "甲,乙\r\n"));
        QTableWidget* table =
            m_fixture->table(grid ? QStringLiteral("tableWidget_list2") : QStringLiteral("tableWidget_key"));
        QWidget* owner = table;
        // Cells that hold an item with an empty text, unlike those of a table never touched.
        if (where == QLatin1String("empty rows"))
            WindowFixture::setRules(table, {{"", ""}, {"", ""}});
        if (where == QLatin1String("grid"))
            WindowFixture::setRules(table, {{"old"}});
        if (where.endsWith(QLatin1String("text view"))) {
            m_fixture->child<QTabWidget>(QStringLiteral("tabWidget_2"))->setCurrentIndex(1);
            // The text box has an import action of its own, so the action is looked up on the
            // widget the user would be working in.
            owner = m_fixture->child<QPlainTextEdit>(QStringLiteral("plainTextEdit_s1"));
            static_cast<QPlainTextEdit*>(owner)->setPlainText(holdsRules ? QStringLiteral("old\nolder")
                                                                         : QStringLiteral("\n"));
        }
        m_catcher->answer = QMessageBox::Yes;
        answerFileDialogs({file});
        tableAction(owner, QStringLiteral("importRulesAction"))->trigger();
        QStringList questions;
        // Skips the first entry, the file dialog, and leaves the questions.
        for (const ModalCatcher::Seen& seen : m_catcher->seen.mid(1))
            questions << seen.text;
        // The grid was given one keyword, the table's text view two lines.
        QCOMPARE(questions, holdsRules
                                ? QStringList{QStringLiteral("导入的规则将取代现有的 %1 条规则。要导入吗？")
                                                  .arg(where == QLatin1String("grid") ? 1 : 2)}
                                : QStringList());
    }

    void importAsksAboutAHeaderRow_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("rows");
        const QStringList rules{QStringLiteral("张三|李四"), QStringLiteral("|")};
        // The rows expected include the empty entry row at the end. The first data row has Chinese
        // titles with CR LF, the second English ones with LF, so both title sets and both line
        // ends are tried.
        QTest::newRow("skipped") << QByteArray("关键字,替换内容\r\n张三,李四\r\n") << int(QMessageBox::Yes)
                                 << rules;
        QTest::newRow("kept") << QByteArray("keyword,replacement\n张三,李四\n") << int(QMessageBox::No)
                              << (QStringList{QStringLiteral("keyword|replacement")} + rules);
    }

    // A first row of column titles would become rule 1: the user is asked, and it stays out where the user
    // says so.
    void importAsksAboutAHeaderRow()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, answer);
        QFETCH(QStringList, rows);
        const QString file = m_fixture->path(QStringLiteral("rules.csv"));
        QVERIFY(writeBytes(file, content));
        QTableWidget* table = m_fixture->table(QStringLiteral("tableWidget_key"));
        m_catcher->answer = QMessageBox::StandardButton(answer);
        answerFileDialogs({file});
        tableAction(table, QStringLiteral("importRulesAction"))->trigger();
        // The table is empty, so the question about the header is the only one after the file
        // dialog.
        QCOMPARE(m_catcher->seen.size(), 2);
        QCOMPARE(m_catcher->seen[1].title, QStringLiteral("导入规则"));
        // The first line without its line end, cut at the CR if there is one and at the LF
        // otherwise; the question quotes the line as it stands in the file.
        const QString header = QString::fromUtf8(
            content.left(content.indexOf('\r') == -1 ? content.indexOf('\n') : content.indexOf('\r')));
        QCOMPARE(m_catcher->seen[1].text,
                 QStringLiteral("文件的第 1 行“%1”像是列标题，而不是规则。导入时跳过这一行吗？").arg(header));
        QCOMPARE(m_catcher->seen[1].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(tableRows(table), rows);
    }

    void badRuleFileIsRefusedNamingTheLine()
    {
        const QString file = m_fixture->path(QStringLiteral("bad.csv"));
        QVERIFY(writeBytes(file, "a,b\r\nc,d\r\n,e\r\n"));
        QTableWidget* table = m_fixture->table(QStringLiteral("tableWidget_key"));
        WindowFixture::setRules(table, {{"old", "rule"}});
        const QStringList before = tableRows(table);
        answerFileDialogs({file});
        tableAction(table, QStringLiteral("importRulesAction"))->trigger();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        QCOMPARE(m_catcher->seen[1].title, QStringLiteral("导入规则"));
        QCOMPARE(m_catcher->seen[1].text,
                 QStringLiteral("无法导入 %1：第 3 行：关键字为空").arg(QDir::toNativeSeparators(file)));
        QCOMPARE(tableRows(table), before);
    }

    void importRefusesWhatCannotBeARuleFile_data()
    {
        QTest::addColumn<QString>("table");
        // Chooses which of two unfit files the test makes.
        QTest::addColumn<bool>("tooLarge"); // else a named pipe
        QTest::addColumn<QString>("reason");
        const QString pipe = QStringLiteral("不是普通文件（命名管道）");
        QTest::newRow("rules, named pipe") << "tableWidget_key" << false << pipe;
        QTest::newRow("grid, named pipe") << "tableWidget_list2" << false << pipe;
        QTest::newRow("rules, above the limit")
            << "tableWidget_key" << true << QStringLiteral("大于规则文件的上限 8 MB");
    }

    // Refused at once, with the reason, the table as it was: a named pipe is not waited on, nor a file above
    // the limit read.
    void importRefusesWhatCannotBeARuleFile()
    {
        QFETCH(QString, table);
        QFETCH(bool, tooLarge);
        QFETCH(QString, reason);
        const QString file = m_fixture->path(QStringLiteral("rules.csv"));
        if (tooLarge) {
            // Four bytes above the limit. The content is one good rule followed by empty lines, so
            // its size is the only thing against it.
            QVERIFY(writeBytes(file, "a,b\n" + QByteArray(int(RuleFileText::maxBytes), '\n')));
        } else {
            const QString notMade = SpecialFiles::make(SpecialFiles::Kind::Pipe, file);
            if (!notMade.isEmpty())
                QSKIP(qPrintable(notMade));
        }
        QTableWidget* rules = m_fixture->table(table);
        const QStringList before = tableRows(rules);
        // In place before the import, which would otherwise wait without end if it opened the pipe
        // for reading.
        const PipeWatchdog watchdog({file});
        answerFileDialogs({file});
        tableAction(rules, QStringLiteral("importRulesAction"))->trigger();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        QCOMPARE(m_catcher->seen[1].title, QStringLiteral("导入规则"));
        QCOMPARE(m_catcher->seen[1].text,
                 QStringLiteral("无法导入 %1：%2").arg(QDir::toNativeSeparators(file), reason));
        QCOMPARE(tableRows(rules), before);
        // Has to hold besides the right message: the refusal must come from the kind of file,
        // without opening it and waiting.
        QVERIFY2(!watchdog.fired(), "the import waited on the pipe");
    }

    void exportedRulesAreReadBack()
    {
        QTableWidget* table = m_fixture->table(QStringLiteral("tableWidget_key"));
        // The first rule needs no quoting. The second has a comma in the keyword and quotation
        // marks in the replacement, the two cases that do.
        WindowFixture::setRules(table, {{"张三", "李四"}, {"a,b", "say \"hi\""}});
        const QString file = m_fixture->path(QStringLiteral("out.csv"));
        answerFileDialogs({file});
        tableAction(table, QStringLiteral("exportRulesAction"))->trigger();
        // The comma puts "a,b" into quotes; in the other cell each quotation mark is doubled and
        // the whole is quoted. The UTF-8 mark at the start tells other programs the encoding.
        QCOMPARE(readBytes(file), QByteArray("\xEF\xBB\xBF张三,李四\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n"));
        // Where it went is said.
        QCOMPARE(m_catcher->seen.size(), 2);
        QCOMPARE(m_catcher->seen[1].title, QStringLiteral("导出规则"));
        QCOMPARE(m_catcher->seen[1].text, QStringLiteral("规则已导出到 ") + QDir::toNativeSeparators(file));
        QCOMPARE(m_catcher->seen[1].buttons, QMessageBox::Ok);
        // And in again, through the text view.
        m_fixture->child<QTabWidget>(QStringLiteral("tabWidget_2"))->setCurrentIndex(1);
        auto* keywords = m_fixture->child<QPlainTextEdit>(QStringLiteral("plainTextEdit_s1"));
        auto* replacements = m_fixture->child<QPlainTextEdit>(QStringLiteral("plainTextEdit_s2"));
        // Both boxes are emptied, so what they show afterwards comes from the file.
        keywords->clear();
        replacements->clear();
        answerFileDialogs({file});
        tableAction(keywords, QStringLiteral("importRulesAction"))->trigger();
        QCOMPARE(keywords->toPlainText(), QStringLiteral("张三\na,b"));
        QCOMPARE(replacements->toPlainText(), QStringLiteral("李四\nsay \"hi\""));
        const QString again = m_fixture->path(QStringLiteral("again.csv"));
        answerFileDialogs({again});
        // Exported from the other box of the text view. Equal bytes show that nothing was lost on
        // the way out, in and out again.
        tableAction(replacements, QStringLiteral("exportRulesAction"))->trigger();
        QCOMPARE(readBytes(again), readBytes(file));
    }

    // A grid's header names files: they join the Mode 2 list, each with its column of replacements.
    void gridImportAddsItsFiles()
    {
        const QStringList files = m_fixture->makeFiles({"甲", "甲"});
        // The second file is listed beforehand, so the import finds one of its two files already
        // there.
        m_fixture->addFiles(1, {files[1]});
        const QString file = m_fixture->path(QStringLiteral("grid.csv"));
        QVERIFY(writeBytes(file, "关键字,f0.txt,f1.txt\r\n甲,一,二\r\n"));
        QTableWidget* grid = m_fixture->table(QStringLiteral("tableWidget_list2"));
        answerFileDialogs({file});
        tableAction(grid, QStringLiteral("importRulesAction"))->trigger();
        // The file already listed keeps its place and the new one is added after it, although the
        // header names them the other way round.
        QCOMPARE(m_fixture->window()->mode2Paths().paths(), (QStringList{files[1], files[0]}));
        // Columns follow the files and not their position in the header: f1.txt now stands first,
        // so its 二 comes before 一.
        QCOMPARE(tableRows(grid), (QStringList{QStringLiteral("甲|二|一"), QStringLiteral("||")}));
        QVERIFY(m_fixture->press());
        QCOMPARE(readBytes(files[0]), QByteArray("一"));
        QCOMPARE(readBytes(files[1]), QByteArray("二"));

        // The files by their names beside the grid file, so that the folder can move with it; read back the
        // same.
        const QString out = m_fixture->path(QStringLiteral("grid-out.csv"));
        answerFileDialogs({out});
        tableAction(grid, QStringLiteral("exportRulesAction"))->trigger();
        // The header follows the order of the list, and each file's replacement goes with it.
        QCOMPARE(readBytes(out), QByteArray("\xEF\xBB\xBF关键字,f1.txt,f0.txt\r\n甲,二,一\r\n"));
        QCOMPARE(m_catcher->seen.last().text,
                 QStringLiteral("规则已导出到 ") + QDir::toNativeSeparators(out));
        // The list is emptied first, so that the second import has to build order and columns from
        // the exported file alone.
        m_fixture->child<QPushButton>(QStringLiteral("pushButton_list2_Clear"))->click();
        answerFileDialogs({out});
        tableAction(grid, QStringLiteral("importRulesAction"))->trigger();
        QCOMPARE(m_fixture->window()->mode2Paths().paths(), (QStringList{files[1], files[0]}));
        QCOMPARE(tableRows(grid), (QStringList{QStringLiteral("甲|二|一"), QStringLiteral("||")}));
    }

    // A file outside the grid file's folder can only be named by its whole path, which import refuses: the
    // user is told.
    void gridExportNamesFilesOutsideItsFolderInFull()
    {
        const QStringList files = m_fixture->makeFiles({"甲"});
        m_fixture->addFiles(1, files);
        QTableWidget* grid = m_fixture->table(QStringLiteral("tableWidget_list2"));
        WindowFixture::setRules(grid, {{"甲", "乙"}});
        // The grid is saved one folder below the listed file, which therefore lies outside the
        // grid's folder.
        QVERIFY(QDir(m_fixture->path(QString())).mkdir(QStringLiteral("sub")));
        const QString out = m_fixture->path(QStringLiteral("sub/grid.csv"));
        answerFileDialogs({out});
        tableAction(grid, QStringLiteral("exportRulesAction"))->trigger();
        QCOMPARE(readBytes(out), QByteArray("\xEF\xBB\xBF关键字,") +
                                     QDir::toNativeSeparators(files[0]).toUtf8() + "\r\n甲,乙\r\n");
        // The export still takes place; the message adds how many files are named in full and that
        // such a grid can't be imported.
        QCOMPARE(m_catcher->seen.last().text,
                 QStringLiteral("规则已导出到 %1\n其中 1 个文件不在该文件所在的文件夹中，表头写的是完整路径，"
                                "这样的表格不能再导入；请把表格保存到这些文件所在的文件夹。")
                     .arg(QDir::toNativeSeparators(out)));
    }

    // The reason reads in Chinese, as the others do.
    void gridNamingAFileOutsideItsFolderIsRefused()
    {
        const QStringList files = m_fixture->makeFiles({"甲"});
        QVERIFY(QDir(m_fixture->path(QString())).mkdir(QStringLiteral("sub")));
        const QString file = m_fixture->path(QStringLiteral("sub/grid.csv"));
        // The path leads to a file that exists; it is refused for where it lies, not for being
        // absent.
        QVERIFY(writeBytes(file, "关键字,../f0.txt\r\n甲,乙\r\n"));
        answerFileDialogs({file});
        tableAction(m_fixture->table(QStringLiteral("tableWidget_list2")),
                    QStringLiteral("importRulesAction"))
            ->trigger();
        QTRY_COMPARE(m_catcher->seen.size(), 2);
        QCOMPARE(
            m_catcher->seen[1].text,
            QStringLiteral("无法导入 %1：第 1 行：表头第 2 列的文件不在表格文件所在的文件夹中：../f0.txt")
                .arg(QDir::toNativeSeparators(file)));
        // The refusal comes before any file is added to the list.
        QVERIFY(m_fixture->window()->mode2Paths().isEmpty());
    }

    // The rule file dialogs open where the last rule file was taken from or put.
    void ruleFileDialogsOpenInTheLastFolderUsed()
    {
        QVERIFY(QDir(m_fixture->path(QString())).mkdir(QStringLiteral("规则 甲")));
        const QString out = m_fixture->path(QStringLiteral("规则 甲/out.csv"));
        QTableWidget* table = m_fixture->table(QStringLiteral("tableWidget_key"));
        WindowFixture::setRules(table, {{"a", "b"}});
        QStringList opened;
        // Shared, because the handler is kept by the catcher and called for several dialogs, and
        // each call must see what the earlier ones took. With one path in the list, the first
        // dialog is accepted and the later ones are rejected after their folder was noted.
        auto left = std::make_shared<QStringList>(QStringList{out});
        m_catcher->setHandler([&opened, left](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            opened << files->directory().canonicalPath();
            if (left->isEmpty())
                return dialog->reject();
            // The object name Qt gives to the name field of its own file dialog; a dialog of the
            // platform has no such child.
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(left->takeFirst());
            dialog->accept();
        });
        tableAction(table, QStringLiteral("exportRulesAction"))->trigger();
        tableAction(table, QStringLiteral("importRulesAction"))->trigger();
        // The folder has to be read back by a new window, so it must have been stored and not just
        // held in memory.
        m_fixture->restart();
        tableAction(m_fixture->table(QStringLiteral("tableWidget_list2")),
                    QStringLiteral("importRulesAction"))
            ->trigger();
        // Canonical on both sides, as the temporary folder may be reached through a symbolic link.
        const QString working = QDir(m_fixture->path(QString())).canonicalPath();
        const QString kept = QDir(m_fixture->path(QStringLiteral("规则 甲"))).canonicalPath();
        // The first dialog opens in the working folder, nothing having been used yet. The second
        // follows the export, and the third shows that the grid shares the folder with the rule
        // table.
        QCOMPARE(opened, (QStringList{working, kept, kept}));
    }

private:
    // Answers the next file dialogs with these paths, typed into the file name box.
    void answerFileDialogs(const QStringList& paths)
    {
        // Shared with the handler, which stays in use after this function has returned. Paths are
        // taken from the front, one for each dialog.
        auto left = std::make_shared<QStringList>(paths);
        m_catcher->setHandler([left](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            // A dialog of another kind, or one more than there are paths for, is rejected, so an
            // unexpected one cannot hold up the test.
            if (!files || left->isEmpty())
                return dialog->reject();
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(left->takeFirst());
            dialog->accept();
        });
    }

    // The import and export actions have the same names on each widget that offers them, so the
    // search starts from the owner. It gives null for a name that isn't there.
    static QAction* tableAction(QWidget* owner, const QString& name)
    {
        return owner->findChild<QAction*>(name);
    }

    // Gives each row as its cells joined by "|", the entry row included. A cell without an item
    // reads like an empty one, so two tables compare equal if they look the same.
    static QStringList tableRows(const QTableWidget* table)
    {
        QStringList rows;
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columnCount(); ++column)
                cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Opens the preview by its keys, which go to the window itself. A handler for the dialog has
    // to be set before this is called.
    void pressPreview()
    {
        showActive();
        QTest::keyClick(m_fixture->window(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    }

    void showActive()
    {
        m_fixture->window()->show();
        // A closed message box does not hand the activation back on every platform.
        m_fixture->window()->activateWindow();
        // Shortcuts are ignored in a window that isn't active, so the keys sent after this depend
        // on it.
        QVERIFY(QTest::qWaitForWindowActive(m_fixture->window()));
    }

    // Sends the keys and leaves the waiting to the caller: the question, the work and the outcome
    // follow one another through the event loop, hence the retried size checks after each call.
    void pressUndo()
    {
        showActive();
        QTest::keyClick(m_fixture->window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }

    // The actions are children of the start button, whose context menu shows them; triggered here,
    // they need no active window.
    QAction* action(const QString& name)
    {
        return m_fixture->startButton()->findChild<QAction*>(name);
    }

    // Runs mode 1 from start to completion. Files are added to those already listed, while the
    // rules take the place of the old ones from the first row on.
    void runMode1(const QStringList& files, const QVector<QVector<const char*>>& rules)
    {
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), rules);
        QVERIFY(m_fixture->press());
    }

    // The run folder made today, among those of other days.
    static QString onlyNewRun()
    {
        // The planted folders share one month at the start of their names, and any other name is
        // taken for the run just made. None or more than one gives an empty path, on which the
        // checks that use it fail.
        QStringList made;
        for (const QString& run : BackupManifest::runFolders(Widget::backupFolder()))
            if (!QDir(run).dirName().startsWith(QStringLiteral("202601")))
                made << run;
        return made.size() == 1 ? made.first() : QString();
    }

    // Gives the folder when exactly one run is kept and an empty path otherwise, so a test using
    // it also finds out if a run too many was made.
    static QString onlyRun()
    {
        const QStringList runs = BackupManifest::runFolders(Widget::backupFolder());
        return runs.size() == 1 ? runs.first() : QString();
    }

    // Reads the files in the order of the paths, so two results can be compared as a whole, before
    // and after.
    static QVector<QByteArray> contents(const QStringList& files)
    {
        QVector<QByteArray> result;
        for (const QString& file : files)
            result << readBytes(file);
        return result;
    }

    // Declared before the catcher and so destroyed after it, the same order as in cleanup().
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<ModalCatcher> m_catcher;
};

// Supplies main() with an application object, which the widgets need. The .moc file has to follow
// the class, as it holds the meta-object code for a class defined in this source file.
QTEST_MAIN(TestSafety)
#include "tst_safety.moc"
