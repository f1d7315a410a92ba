/*
 * Tests how runs of file rewrites are kept, listed, undone and pruned, working on real files in a
 * temporary folder. Most tests write small files, put them through keptRun, which rewrites them
 * and keeps their old contents, and then check what RunHistory and RunUndo make of the run folder.
 * The prune tests use fakeRun instead, whose folders hold notes alone. init gives every test
 * function and data row an empty folder, so no test sees another's runs. Where order matters it
 * comes from the folder names, so runs must be created oldest first.
 */
#include "backupmanifest.h"
#include "filebytes.h"
#include "filesystemcalls.h"
#include "filewriter.h"
#include "keptrun.h"
#include "processmask.h"
#include "runhistory.h"
#include "runnotes.h"
#include "runundo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// A run folder as the window leaves it, with nothing in it but its notes: enough for the history.
QString fakeRun(const QString& backups, int number, qint64 keptBytes, bool undone = false)
{
    // The day is padded to two digits so that names sort in the order of the numbers: 3 gives
    // 20260103-000000-000, which comes before 20260110-000000-000.
    const QString folder =
        backups + QStringLiteral("/202601%1-000000-000").arg(number, 2, 10, QLatin1Char('0'));
    QDir().mkpath(folder);
    RunNotes notes;
    notes.mode = 1;
    // The number is also the day of January, so it must lie between 1 and 31 for the date to be
    // valid; the largest used here is 25.
    notes.started = QDateTime(QDate(2026, 1, number), QTime(0, 0));
    notes.rewritten = 1;
    notes.keptBytes = keptBytes;
    // Left alone, undone is an invalid date, and that is how notes say the run has not been taken
    // back.
    if (undone)
        notes.undone = notes.started.addSecs(60);
    QString error;
    // QVERIFY leaves a function with a bare return, which one returning a value cannot do, so a
    // failure here is a warning and the calling test fails on its own checks.
    if (!notes.write(folder, &error))
        qWarning("%s", qPrintable(error));
    return folder;
}

// Reduces paths to their last part, so that a failed comparison shows short run names and doesn't
// hang on how the path before them is spelled.
QStringList folderNames(const QStringList& folders)
{
    QStringList names;
    for (const QString& folder : folders)
        names << QDir(folder).dirName();
    return names;
}

} // namespace

// The window's kept runs: its notes beside the command line's manifest, the history newest first, undo and
// the mark it leaves, and the upkeep that keeps 20 runs and 1 GiB of old contents.
class TestRunHistory : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // QTemporaryDir deletes its folder when destroyed, so the reset also clears away what the
        // previous test left. The backups folder is only named here; the first run kept or faked
        // creates it.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_backups = m_dir->filePath(QStringLiteral("backups"));
    }

    // The four counts differ from one another, so two fields swapped on writing or reading would
    // show. The rules hold quotes and a backslash, the paths hold non-ASCII letters and the time
    // has milliseconds, which are the parts a text format most easily loses.
    void notesRoundTrip()
    {
        const QString folder = m_dir->filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(folder));
        RunNotes notes;
        notes.mode = 2;
        notes.started = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
        notes.rules = QStringList{QStringLiteral("\"甲\""), QStringLiteral("\"a\\nb\"")};
        notes.rewritten = 7;
        notes.unchanged = 2;
        notes.failed = 1;
        notes.stopped = 4;
        notes.filesFolder = QStringLiteral("/文件/a");
        notes.firstFolder = QStringLiteral("/文件/a/b");
        // 5 GiB is 5368709120, past the 4294967296 that 32 bits can count, so a size cut to 32
        // bits would come back as 1 GiB. The LL suffix makes the multiplication itself 64 bits
        // wide.
        notes.keptBytes = 5LL * 1024 * 1024 * 1024;
        QString error;
        QVERIFY2(notes.write(folder, &error), qPrintable(error));
        RunNotes read;
        QVERIFY(read.read(folder));
        QCOMPARE(read.mode, 2);
        QCOMPARE(read.started, notes.started);
        QCOMPARE(read.rules, notes.rules);
        QCOMPARE(read.rewritten, 7);
        QCOMPARE(read.unchanged, 2);
        QCOMPARE(read.failed, 1);
        QCOMPARE(read.stopped, 4);
        QCOMPARE(read.filesFolder, notes.filesFolder);
        QCOMPARE(read.firstFolder, notes.firstFolder);
        QCOMPARE(read.keptBytes, notes.keptBytes);
        QVERIFY2(!read.undone.isValid(), "not undone");
        RunNotes none;
        QVERIFY2(!none.read(m_dir->path()), "a folder without notes");
    }

#ifdef Q_OS_UNIX
    void notesBehindALinkAreNotRead()
    {
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        const QString folder = m_dir->filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(folder));
        // The notes at the far end of the link are complete and readable, so read can fail below
        // only because of the link.
        RunNotes notes;
        notes.mode = 1;
        QString error;
        QVERIFY2(notes.write(elsewhere, &error), qPrintable(error));
        QVERIFY(QFile::link(elsewhere + QLatin1Char('/') + RunNotes::fileName(),
                            folder + QLatin1Char('/') + RunNotes::fileName()));
        RunNotes read;
        QVERIFY2(!read.read(folder), "a link in the run folder is not followed");
    }
#endif

    // A run of the window, kept, then undone: every file byte for byte as before.
    void keptRunIsUndoneByteForByte()
    {
        // Three contents that careless handling would change: a plain LF line, a byte order mark
        // with a CRLF ending, and an empty file, which must come back empty.
        const QStringList files = writeFiles({"甲 one\n", "\xEF\xBB\xBF甲 two\r\n", ""});
        const QVector<QByteArray> before = contents(files);
        const QString run = keptRun(files, 1);
        QVERIFY(!run.isEmpty());
        for (const QString& file : files)
            QVERIFY2(readBytes(file).startsWith("new "), qPrintable(file));

        const RunHistory::Run described = RunHistory::describe(run);
        QCOMPARE(described.mode, 1);
        QCOMPARE(described.files, 3);
        // The third file is empty and adds nothing: 8 bytes and 12 bytes make 20.
        QCOMPARE(described.keptBytes, qint64(before[0].size() + before[1].size()));
        QCOMPARE(described.rules, QStringList{QStringLiteral("\"甲\" -> \"new\"")});
        QVERIFY2(described.finished && !described.undone, "finished, not undone");

        // The second argument asks for a dry run: it counts the three files it would restore, and
        // the next check shows that the first still holds what the run wrote.
        const RunUndo::Outcome dry = RunUndo::undo(run, true);
        QCOMPARE(dry.restored, 3);
        QCOMPARE(contents(files)[0], QByteArray("new 0"));
        int reported = 0;
        // Progress must come once per file, as 1, 2, 3 of 3. A QCOMPARE that fails in here returns
        // from the lambda only, but the failure is still recorded against the test.
        const RunUndo::Outcome undone = RunUndo::undo(run, false, [&](int done, int total) {
            QCOMPARE(total, 3);
            QCOMPARE(done, ++reported);
        });
        QVERIFY2(undone.error.isEmpty(), qPrintable(undone.error));
        QCOMPARE(undone.restored, 3);
        QCOMPARE(undone.asBefore, 0);
        QVERIFY(undone.notRestored.isEmpty());
        QCOMPARE(contents(files), before);
        // Once more: everything is already as before.
        const RunUndo::Outcome again = RunUndo::undo(run, false);
        // Undoing twice is no error: files that already hold their old contents are counted as
        // asBefore and not as restored.
        QCOMPARE(again.restored, 0);
        QCOMPARE(again.asBefore, 3);
    }

    // Whatever the mask, a kept run is its user's alone: its folders, its records and the window's notes, and
    // the old contents it keeps, whether second names of the files or copies (a file with a second name is
    // written in place, and copied).
    void keptRunIsTheUsersAloneWhateverTheMask()
    {
#ifdef Q_OS_UNIX
        // A mask of 0 takes no permission bits away from new files and folders, so the 0700 and
        // 0600 checked below must come from the modes the code itself asks for.
        const ProcessMask mask(0);
        const QStringList files = writeFiles({"password=hunter2\n", "password=hunter3\n"});
        for (const QString& file : files)
            QVERIFY(chmod(QFile::encodeName(file).constData(), 0600) == 0);
        // Only the second file gets another name, so this one run covers both ways of keeping old
        // contents.
        QVERIFY(makeHardLink(files[1], m_dir->filePath(QStringLiteral("second name.txt"))));
        const QString run = keptRun(files, 1);
        QVERIFY(!run.isEmpty());
        // lstat looks at the entry itself and not at what a link points to. A failed call gives 0,
        // which equals none of the expected modes, so a missing path fails the check.
        const auto modeOf = [](const QString& path) {
            struct stat status = {};
            return lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
        };
        QCOMPARE(modeOf(m_backups), mode_t(0700));
        QCOMPARE(modeOf(run), mode_t(0700));
        // Hidden and System bring in dot files and special files too, so nothing in the run folder
        // escapes the count or the mode check.
        const QStringList inRun = QDir(run).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(inRun.size(), 6);
        for (const QString& name : inRun)
            QVERIFY2(modeOf(run + QLatin1Char('/') + name) == 0600, qPrintable(name));
        QVERIFY(inRun.contains(RunNotes::fileName()));
#else
        QSKIP("modes are POSIX; on Windows folders take their parent's access list");
#endif
    }

    void fileEditedAfterTheRunIsLeftAloneAndNamed()
    {
        const QStringList files = writeFiles({"甲 one", "甲 two"});
        const QString run = keptRun(files, 1);
        // The new text is neither the old content nor the "new 1" the run wrote, so an undo would
        // destroy somebody's work. The other file must still be restored: one refusal doesn't end
        // the undo.
        QVERIFY(writeBytes(files[1], "edited by hand"));
        const RunUndo::Outcome undone = RunUndo::undo(run, false);
        QCOMPARE(undone.restored, 1);
        QCOMPARE(undone.notRestored.size(), 1);
        QCOMPARE(undone.notRestored[0].filePath, files[1]);
        QCOMPARE(undone.notRestored[0].failure.kind, ReplaceFailure::Kind::ChangedSinceRun);
        QCOMPARE(readBytes(files[0]), QByteArray("甲 one"));
        QCOMPARE(readBytes(files[1]), QByteArray("edited by hand"));
    }

    void undoOfAFolderThatIsNoRunSaysWhy()
    {
        // The folder exists but holds no run, so the undo has to report it through error, naming
        // the folder, with nothing restored.
        const RunUndo::Outcome outcome = RunUndo::undo(m_dir->path(), false);
        QVERIFY2(outcome.error.contains(m_dir->path()), qPrintable(outcome.error));
        QCOMPARE(outcome.restored, 0);
    }

    // The newest run not undone is the one an undo takes back; once marked, the run before it.
    void lastUndoableSkipsUndoneRuns()
    {
        const QStringList files = writeFiles({"甲"});
        const QString first = keptRun(files, 1);
        // The same file is rewritten each time, so its content goes from "甲" to "new 0", then
        // "second", then "third". Mode 2 marks this run out from its neighbours in the list.
        const QString second = keptRun(files, 2, {"second"});
        const QString third = keptRun(files, 1, {"third"});
        QCOMPARE(folderNames(runFolders(RunHistory(m_backups).runs())), folderNames({third, second, first}));
        QCOMPARE(RunHistory(m_backups).runs()[1].mode, 2);
        QCOMPARE(RunHistory(m_backups).lastUndoable().folder, third);
        QString error;
        QVERIFY2(RunHistory::markUndone(third, &error), qPrintable(error));
        QVERIFY(RunHistory::describe(third).undone);
        // Marking a run must add to what is known of it and not replace it: the file count
        // survives.
        QCOMPARE(RunHistory::describe(third).files, 1);
        QCOMPARE(RunHistory(m_backups).lastUndoable().folder, second);
        QVERIFY(RunHistory::markUndone(second, &error));
        QVERIFY(RunHistory::markUndone(first, &error));
        // A Run with an empty folder is the answer when no run is left to undo, so callers have to
        // test for it.
        QVERIFY2(RunHistory(m_backups).lastUndoable().folder.isEmpty(), "nothing left to undo");
    }

    // A run the command line kept in the same folder has no notes: its manifest tells; the mark leaves
    // the manifest and journal as they were, so darvio backups and darvio undo still read the folder.
    // A file the run wrote back as it was counts as unchanged, in the notes and in the manifest, and its
    // undo neither counts it nor tells of it; the folder of the run's files is noted.
    void aFileWrittenBackAsItWasIsNotCountedAsRewritten()
    {
        const QStringList files = writeFiles({"甲 one", "same", "甲 three"});
        // The second file is given the content it already has, which makes one unchanged file
        // among three.
        const QString run = keptRun(files, 1, {"new 0", "same", "new 2"});
        RunHistory::Run described = RunHistory::describe(run);
        QCOMPARE(described.files, 2);
        QCOMPARE(described.unchanged, 1);
        QCOMPARE(described.failed, 0);
        QCOMPARE(described.filesFolder, m_dir->path());
        QCOMPARE(described.firstFolder, m_dir->path());
        // With the notes gone, describe has to work the same counts and folder out of the
        // manifest.
        QVERIFY(QFile::remove(run + QLatin1Char('/') + RunNotes::fileName()));
        described = RunHistory::describe(run);
        QCOMPARE(described.files, 2);
        QCOMPARE(described.unchanged, 1);
        QCOMPARE(described.filesFolder, m_dir->path());

        const RunUndo::Outcome dry = RunUndo::undo(run, true);
        QCOMPARE(dry.restored, 2);
        QCOMPARE(dry.asBefore, 0);
        int reported = 0;
        // The last call decides the value: it is 3 only if done reached the total, and -1 if the
        // calls ended earlier.
        const RunUndo::Outcome undone =
            RunUndo::undo(run, false, [&](int done, int total) { reported = done == total ? total : -1; });
        QCOMPARE(reported, 3); // every file counts towards the progress
        QCOMPARE(undone.restored, 2);
        // "same" still holds its old content, yet it is left out here too: restored and asBefore
        // add up to 2 of the 3 files, as the run never changed it.
        QCOMPARE(undone.asBefore, 0);
        QVERIFY(undone.notRestored.isEmpty());
        QCOMPARE(readBytes(files[0]), QByteArray("甲 one"));
        QCOMPARE(readBytes(files[1]), QByteArray("same"));
    }

    // A stop puts the file at hand back and no other; the rest are counted and taken back by the next undo.
    void stoppedUndoLeavesTheRestForTheNext()
    {
        const QStringList files = writeFiles({"甲 one", "甲 two", "甲 three"});
        const QVector<QByteArray> before = contents(files);
        const QString run = keptRun(files, 1);
        std::atomic<bool> stop{false};
        // The flag is raised from the progress call for the first file, so the undo must look at
        // it again before it starts the next one.
        const RunUndo::Outcome stopped = RunUndo::undo(
            run, false, [&](int done, int) { stop = done == 1; }, &stop);
        QCOMPARE(stopped.restored, 1);
        QCOMPARE(stopped.notStarted, 2);
        QCOMPARE(readBytes(files[2]), before[2]); // newest record first
        QCOMPARE(readBytes(files[0]), QByteArray("new 0"));
        const RunUndo::Outcome rest = RunUndo::undo(run, false);
        // The second undo meets all three files again: the one put back before the stop counts as
        // asBefore, the two left over as restored.
        QCOMPARE(rest.restored, 2);
        QCOMPARE(rest.asBefore, 1);
        QCOMPARE(rest.notStarted, 0);
        QCOMPARE(contents(files), before);
    }

    void commonFolder_data()
    {
        // Each row gives the common folder so far and one more file, and expects the deepest
        // folder that holds both.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("common");
        // An empty folder stands for no file seen yet, so the file's own folder is taken as it is.
        QTest::newRow("first file") << QString() << "/a/b/x.txt"
                                    << "/a/b";
        QTest::newRow("same folder") << "/a/b"
                                     << "/a/b/y.txt"
                                     << "/a/b";
        QTest::newRow("sub-folder") << "/a/b"
                                    << "/a/b/c/y.txt"
                                    << "/a/b";
        QTest::newRow("folder above") << "/a/b/c"
                                      << "/a/y.txt"
                                      << "/a";
        QTest::newRow("sibling") << "/a/b"
                                 << "/a/c/y.txt"
                                 << "/a";
        // "/a/b" is a prefix of "/a/bc" as text but not as a path, so names have to be compared
        // whole.
        QTest::newRow("name that begins alike") << "/a/b"
                                                << "/a/bc/y.txt"
                                                << "/a";
        // A root keeps its slash, here and for the drive below, since "" would mean no common
        // folder and "C:" alone is not the drive's root.
        QTest::newRow("only the root") << "/a"
                                       << "/c/y.txt"
                                       << "/";
        QTest::newRow("drive root") << "C:/a"
                                    << "C:/b/y.txt"
                                    << "C:/";
        // Paths on different drives share nothing, and the empty result says so.
        QTest::newRow("two drives") << "C:/a"
                                    << "D:/a/y.txt"
                                    << "";
    }

    void commonFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, common);
        QCOMPARE(RunHistory::commonFolder(folder, file), common);
    }

    void runWithoutNotesIsReadFromItsManifest()
    {
        const QStringList files = writeFiles({"甲 a", "甲 bb"});
        const QString run = keptRun(files, 1);
        // Without its notes the folder holds only the run's own records, so describe must fall
        // back on the manifest.
        QVERIFY(QFile::remove(run + QLatin1Char('/') + RunNotes::fileName()));
        const QByteArray manifest = readBytes(run + QStringLiteral("/manifest.json"));
        RunHistory::Run described = RunHistory::describe(run);
        // The manifest gives no mode, and 0 is how describe says so; the runs kept here use 1 and
        // 2.
        QCOMPARE(described.mode, 0);
        QCOMPARE(described.files, 2);
        // "甲 a" is 5 bytes and "甲 bb" is 6.
        QCOMPARE(described.keptBytes, qint64(11)); // 甲 is three bytes
        QString error;
        QVERIFY2(RunHistory::markUndone(run, &error), qPrintable(error));
        described = RunHistory::describe(run);
        QVERIFY(described.undone);
        // The mark must not hide the manifest's counts: a marked run without notes of its own
        // still has its two files.
        QCOMPARE(described.files, 2);
        // Byte for byte the same manifest, still listed and still loadable, shows that the mark is
        // kept apart from the records that other readers of the folder rely on.
        QCOMPARE(readBytes(run + QStringLiteral("/manifest.json")), manifest);
        QCOMPARE(BackupManifest::runFolders(m_backups), QStringList{run});
        BackupManifest loaded;
        QVERIFY2(loaded.load(run, &error), qPrintable(error));
        QCOMPARE(loaded.entries.size(), 2);
    }

    void pruneKeepsTheNewestRuns_data()
    {
        QTest::addColumn<QVector<qint64>>("sizes"); // oldest first; the last is the run starting now
        QTest::addColumn<int>("maxRuns");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("left"); // the newest runs left

        const qint64 gib = RunHistory::defaultMaxBytes;
        // 25 runs of 10 bytes come to 250 bytes, so only the count limit bites here and the five
        // oldest go.
        QTest::newRow("25 small runs: 20 left") << QVector<qint64>(25, 10) << 20 << gib << 20;
        QTest::newRow("20 runs: all left") << QVector<qint64>(20, 10) << 20 << gib << 20;
        // Counted from the newest, 0 + 400 + 400 is 800 and fits; the next 400 would make 1200, so
        // that run and the one before it go.
        QTest::newRow("bytes: the oldest out first")
            << QVector<qint64>{400, 400, 400, 400, 0} << 20 << qint64(1000) << 3;
        // Counted from the newest, 0 + 50 fits and 960 more makes 1010, over the limit. The run of
        // 1 byte would fit by itself, but once one run is out all older ones go too, so the
        // history has no gaps.
        QTest::newRow("an old small run goes with the large one after it")
            << QVector<qint64>{1, 960, 50, 0} << 20 << qint64(1000) << 2;
        // 5000 is over the limit alone, but the run just before the current one is exempt; the 10
        // byte run behind it goes.
        QTest::newRow("the newest other run stays over the limit")
            << QVector<qint64>{10, 5000, 0} << 20 << qint64(1000) << 2;
        // The same exemption beats the count limit: a maximum of 1 still leaves 2.
        QTest::newRow("the run starting now and the one before always stay")
            << QVector<qint64>{10, 10, 10, 0} << 1 << qint64(1000) << 2;
    }

    void pruneKeepsTheNewestRuns()
    {
        QFETCH(QVector<qint64>, sizes);
        QFETCH(int, maxRuns);
        QFETCH(qint64, maxBytes);
        QFETCH(int, left);
        QStringList runs;
        // Created oldest first, so the list has the order in which prune is expected to report
        // what it removed.
        for (int i = 0; i < sizes.size(); ++i)
            runs << fakeRun(m_backups, i + 1, sizes[i]);
        QStringList failed;
        const QStringList removed = RunHistory(m_backups).prune(runs.last(), &failed, maxRuns, maxBytes);
        QVERIFY(failed.isEmpty());
        // With 25 runs and 20 left, this expects runs 1 to 5 to be removed and the next line runs
        // 6 to 25 to remain. A run removed but not reported, or reported but still there, fails
        // one of the two.
        QCOMPARE(removed, runs.mid(0, runs.size() - left));
        QCOMPARE(BackupManifest::runFolders(m_backups), runs.mid(runs.size() - left));
    }

    // The limits count runs and bytes alike, undone or not; a folder that cannot be read is not removed.
    void pruneLeavesWhatIsNoRun()
    {
        // Named like a run and older than the others, this empty folder would be the first to go
        // if its name were enough to make it a run.
        const QString strange = m_backups + QStringLiteral("/20250101-000000-000");
        QVERIFY(QDir().mkpath(strange));
        QStringList runs;
        // Run 3 is marked undone and still takes one of the two places, so runs 3 and 4 stay while
        // 1 and 2 go.
        for (int i = 1; i <= 4; ++i)
            runs << fakeRun(m_backups, i, 10, i == 3);
        QStringList failed;
        const QStringList removed = RunHistory(m_backups).prune(runs.last(), &failed, 2);
        QCOMPARE(removed, runs.mid(0, 2));
        QVERIFY2(QDir(strange).exists(), "a folder that is no run stays");
    }

private:
    static QVector<QByteArray> contents(const QStringList& files)
    {
        QVector<QByteArray> result;
        for (const QString& file : files)
            result << readBytes(file);
        return result;
    }

    static QStringList runFolders(const QVector<RunHistory::Run>& runs)
    {
        QStringList folders;
        for (const RunHistory::Run& run : runs)
            folders << run.folder;
        return folders;
    }

    // Files are named f0.txt, f1.txt and so on in the order of the texts, so an index into the
    // returned list is also the index keptRun uses for the default new content.
    QStringList writeFiles(const QList<QByteArray>& texts)
    {
        QStringList files;
        for (int i = 0; i < texts.size(); ++i) {
            files << m_dir->filePath(QStringLiteral("f%1.txt").arg(i));
            if (!writeBytes(files.last(), texts[i]))
                qWarning("cannot write %s", qPrintable(files.last()));
        }
        return files;
    }

    // Every file gets "new <its index>" through the writer (or the content given for it), its old content
    // kept as the window keeps it.
    QString keptRun(const QStringList& files, int mode, const QList<QByteArray>& newContents = {})
    {
        KeptRun run;
        QString error;
        if (!run.start(m_backups, mode, {QStringLiteral("\"甲\" -> \"new\"")}, &error)) {
            qWarning("%s", qPrintable(error));
            // An empty path tells the caller that no run was started; nothing has been written to
            // the files at that point.
            return QString();
        }
        for (int i = 0; i < files.size(); ++i) {
            // Content and identity are both taken before the write and handed to the writer, which
            // gets them as the state the file was read in.
            const QByteArray previous = readBytes(files[i]);
            FileSystemCalls::Identity readAs;
            if (!FileSystemCalls::identityOf(files[i], &readAs, &error))
                qWarning("%s", qPrintable(error));
            // A list shorter than the files falls back on the default for the rest: with
            // {"second"}, file 0 gets "second" and a file 1 would get "new 1".
            const QByteArray content = newContents.value(i, "new " + QByteArray::number(i));
            FileReport report;
            report.filePath = files[i];
            report.bytesBefore = previous.size();
            report.sameContent = content == previous;
            // The run's keeper goes along with the write, which is how the old content reaches the
            // run folder.
            const FileWriter::Outcome outcome =
                FileWriter::replaceContent(files[i], content, previous, readAs, run.keeper());
            // Any outcome other than Written goes into the report as failed, so a write that
            // didn't happen can't raise the rewritten count.
            report.status = outcome.status == FileWriter::Outcome::Written ? FileReport::Status::Rewritten
                                                                           : FileReport::Status::Failed;
            run.add(report);
        }
        // Comes after every file has been added, so that the counts the run closes with cover them
        // all.
        if (!run.finish(&error))
            qWarning("%s", qPrintable(error));
        // Run folders are named by the millisecond they start.
        QTest::qWait(2);
        return run.runFolder();
    }

    // Owns the folder all paths here lie in; the last one is deleted together with the test
    // object.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_backups;
};

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc file
// has to be included after it because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestRunHistory)
#include "tst_runhistory.moc"
