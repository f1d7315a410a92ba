#include "contentchecksum.h"
#include "darvioprocess.h"
#include "filebytes.h"
#include "filesystemcalls.h"
#include "pipewatchdog.h"
#include "specialfiles.h"
#include "tmpfs.h"
#include "wine.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(SpecialFiles::Kind)

namespace {

#ifdef Q_OS_UNIX
struct stat statusOf(const QString& path)
{
    struct stat status = {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_ino = 0;
    return status;
}
#endif

#ifdef Q_OS_UNIX
// Fills a folder's file system up to room bytes with one file, "filler".
bool fillAllBut(const QString& folder, qint64 room)
{
    const qint64 free = QStorageInfo(folder).bytesAvailable();
    return free > room && writeBytes(folder + QStringLiteral("/filler"), QByteArray(int(free - room), 'f'));
}
#endif

QString onlyRunFolder(const QString& backupFolder)
{
    const QStringList runs = QDir(backupFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return runs.size() == 1 ? backupFolder + QLatin1Char('/') + runs.first() : QString();
}

} // namespace

// darvio --backup and darvio undo as processes on real files: every file back byte for byte with what the
// rewrite keeps, backups that cost a second name, a file changed since the run left alone, a backup that
// cannot be made stopping its file's rewrite, and a killed run taken back from its journal.
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void checksumIsXxh64_data();
    void checksumIsXxh64();
    void undoGivesEveryFileBack();
    void otherFileSystemGetsCopies();
    void fileEditedAfterTheRunIsLeftAloneWithoutForce();
    void failingBackupLeavesTheFileAsItWas();
    void fileLeftAsItWasKeepsNoBackup();
    void killedRunIsTakenBackFromItsJournal();
    void listAndPrune();
    void dryRunKeepsNothing();
    void recordsAreDataOnly_data();
    void recordsAreDataOnly();
    void linkPlantedInTheRunFolderIsNotFollowed();
    void oneUnusableRecordBlocksNoOther();
    void oddNamesAreBackedUpAndUndone_data();
    void oddNamesAreBackedUpAndUndone();
    void foreignRunFolderIsRefused_data();
    void foreignRunFolderIsRefused();
    void foreignRunFolderNeverWinsLast();
    void backupFoldersArePrivateWhateverTheMask();
    void linkOnTheRecordedPathIsNotWrittenThrough_data();
    void linkOnTheRecordedPathIsNotWrittenThrough();
    void journalAndManifestDisagreeing_data();
    void journalAndManifestDisagreeing();
    void damagedManifestIsUndoneFromTheJournal_data();
    void damagedManifestIsUndoneFromTheJournal();
    void fullBackupVolumeKeepsTheLastGoodManifest();
    void fullBackupVolumeAtTheStartKeepsNothingAndSaysWhy();
    void fullBackupVolumePartWayGivesTheSystemsReason();
    void backupFolderAnotherUserCouldChangeIsRefused();
    void runsAreOrderedByWhenTheyWereMade();
    void runFoldersOfEarlierVersionsStillServe();
    void runThroughALinkedFolderIsUndone();
    void specialFileInPlaceIsRefused_data();
    void specialFileInPlaceIsRefused();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString write(const QString& name, const QByteArray& bytes);
    Finished run(const QStringList& arguments);
    // One run with --backup bk over the files ("a" -> "b"); its run folder.
    QString backedUpRun(const QStringList& files);
    void undoLeavesEditAlone(const QString& file, const QStringList& undoArguments, const QString& summary);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBackup::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY2(m_dir->isValid(), "temporary folder");
}

void TestBackup::cleanup()
{
    m_dir.reset();
}

QString TestBackup::write(const QString& name, const QByteArray& bytes)
{
    return writeFixture(path(name), bytes);
}

Finished TestBackup::run(const QStringList& arguments)
{
    return runDarvio(m_dir->path(), arguments);
}

QString TestBackup::backedUpRun(const QStringList& files)
{
    const QStringList before = QDir(path(QStringLiteral("bk"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const Finished done = run(QStringList{QStringLiteral("--backup"), QStringLiteral("bk"),
                                          QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b")} +
                              files);
    const QStringList after = QDir(path(QStringLiteral("bk"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (done.exitCode != 0 || after.size() != before.size() + 1) {
        QTest::qFail(qPrintable(QStringLiteral("the run failed: ") + done.out + done.err), __FILE__,
                     __LINE__);
        return QString();
    }
    for (const QString& name : after) {
        if (!before.contains(name))
            return path(QStringLiteral("bk/") + name);
    }
    return QString();
}

// A file the run did not replace, edited by the user afterwards: undo leaves the edit as it is.
void TestBackup::undoLeavesEditAlone(const QString& file, const QStringList& undoArguments,
                                     const QString& summary)
{
    QVERIFY(writeBytes(file, "edited later"));
    const Finished undone = run(QStringList{QStringLiteral("undo")} + undoArguments);
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QVERIFY2(undone.out.contains(summary), qPrintable(undone.out));
    QCOMPARE(readBytes(file), QByteArray("edited later"));
}

// Values printed by xxhsum -H64 (xxHash 0.8.1), the digests of every run folder made so far: a new build must
// give the same, or those runs would no longer verify.
void TestBackup::checksumIsXxh64_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("checksum");

    QByteArray sequence;
    for (int i = 0; i < 1000; ++i)
        sequence.append(char(i * 7 % 256));
    QTest::newRow("empty") << QByteArray() << "ef46db3751d8e999";
    QTest::newRow("one byte") << QByteArray("a") << "d24ec4f1a98c6e5b";
    QTest::newRow("three bytes") << QByteArray("abc") << "44bc2cf5ad770999";
    QTest::newRow("100 bytes") << QByteArray(100, 'x') << "92f0de5a88a3c094";
    QTest::newRow("37 bytes: a stripe, a 4-byte and a 1-byte tail")
        << QByteArray("Darvio keeps old contents: 39 bytes!!") << "e5d90a07b5eb8174";
    QTest::newRow("1000 bytes, every byte value") << sequence << "25275608a9cfc168";
}

void TestBackup::checksumIsXxh64()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, checksum);
    QCOMPARE(ContentChecksum::of(content), checksum);
}

void TestBackup::undoGivesEveryFileBack()
{
#ifdef Q_OS_UNIX
    const bool root = geteuid() == 0;
    const QString plain = write(QStringLiteral("d/plain.txt"), "甲 one\n");
    const QString secret = write(QStringLiteral("d/secret.txt"), "甲 two\r\n");
    const QString linked = write(QStringLiteral("d/linked.txt"), "甲 three");
    const QString otherName = path(QStringLiteral("d/other-name"));
    QVERIFY(QFile::link(QStringLiteral("plain.txt"), path(QStringLiteral("d/shortcut.txt"))));
    QVERIFY(::link(QFile::encodeName(linked).constData(), QFile::encodeName(otherName).constData()) == 0);
    QVERIFY(chmod(QFile::encodeName(secret).constData(), 0640) == 0);
    if (root)
        QVERIFY(chown(QFile::encodeName(secret).constData(), 1234, 2345) == 0);
    const QStringList files{plain, secret, linked};
    QVector<struct stat> before;
    QVector<QByteArray> contents;
    for (const QString& file : files) {
        before.append(statusOf(file));
        contents.append(readBytes(file));
    }

    const Finished done = run({QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("-e"),
                               QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("d")});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err + done.out));
    const QString runFolder = onlyRunFolder(path(QStringLiteral("bk")));
    QVERIFY2(!runFolder.isEmpty(), "one run folder");
    QVERIFY2(done.out.contains(QStringLiteral("darvio undo ") + runFolder), qPrintable(done.out));
    QCOMPARE(statusOf(runFolder).st_mode & 07777, mode_t(0700));
    QCOMPARE(readBytes(plain), QByteArray("乙 one\r\n"));
    QCOMPARE(readBytes(otherName), QByteArray("乙 three")); // written in place, for both names

    // Same file system: the old files themselves, under a second name. The hard-linked file was written in
    // place, so its old content is a copy.
    // Numbered in the order the files were replaced, which the parallel workers decide.
    QStringList kept = QDir(runFolder).entryList({QStringLiteral("0*")}, QDir::Files);
    for (QString& name : kept)
        name = name.mid(name.indexOf(QLatin1Char('-')) + 1);
    kept.sort();
    QCOMPARE(kept, (QStringList{QStringLiteral("linked.txt"), QStringLiteral("plain.txt"),
                                QStringLiteral("secret.txt")}));
    const auto backupOf = [&runFolder](const char* name) {
        return QDir(runFolder)
            .entryInfoList({QStringLiteral("0*-") + QLatin1String(name)})
            .value(0)
            .filePath();
    };
    const struct stat linkedBackup = statusOf(backupOf("linked.txt"));
    const struct stat plainBackup = statusOf(backupOf("plain.txt"));
    const struct stat secretBackup = statusOf(backupOf("secret.txt"));
    QCOMPARE(plainBackup.st_ino, before[0].st_ino);
    QCOMPARE(secretBackup.st_ino, before[1].st_ino);
    QCOMPARE(plainBackup.st_nlink, nlink_t(1)); // the run's alone: no byte of it copied
    QVERIFY2(linkedBackup.st_ino != before[2].st_ino, "a file written in place is copied first");
    QCOMPARE(readBytes(backupOf("linked.txt")), contents[2]);

    const Finished undone = run({QStringLiteral("undo"), runFolder});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.err + undone.out));
    QVERIFY2(undone.out.contains(QStringLiteral("3 files restored, 0 already as before, 0 not restored")),
             qPrintable(undone.out));
    for (int i = 0; i < files.size(); ++i) {
        const struct stat after = statusOf(files.at(i));
        QCOMPARE(readBytes(files.at(i)), contents.at(i));
        QCOMPARE(after.st_mode, before.at(i).st_mode);
        QCOMPARE(after.st_uid, before.at(i).st_uid);
        QCOMPARE(after.st_gid, before.at(i).st_gid);
        QCOMPARE(after.st_nlink, before.at(i).st_nlink);
    }
    QCOMPARE(statusOf(otherName).st_ino, statusOf(linked).st_ino);
    QVERIFY2(QFileInfo(path(QStringLiteral("d/shortcut.txt"))).isSymLink(), "the link stays a link");

    const Finished again = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err + again.out));
    QVERIFY2(again.out.contains(QStringLiteral("0 files restored, 3 already as before")),
             qPrintable(again.out));
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(readBytes(files.at(i)), contents.at(i));
#else
    QSKIP("modes, owners and inodes are POSIX");
#endif
}

void TestBackup::otherFileSystemGetsCopies()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("mounting a file system for the backups needs root");
    const Tmpfs other(path(QStringLiteral("other")), QStringLiteral("4m"));
    if (!other.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + other.error()));
    const QString file = write(QStringLiteral("a.txt"), "old\n");
    const QByteArray name = QFile::encodeName(file);
    QVERIFY(chown(name.constData(), 1234, 2345) == 0);
    QVERIFY(chmod(name.constData(), 0604) == 0);
    const struct stat before = statusOf(file);

    const Finished done = run({QStringLiteral("--backup"), QStringLiteral("other/bk"), QStringLiteral("-e"),
                               QStringLiteral("old"), QStringLiteral("new"), file});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err + done.out));
    const QString runFolder = onlyRunFolder(path(QStringLiteral("other/bk")));
    QVERIFY2(!runFolder.isEmpty(), "one run folder");
    const QString copy = runFolder + QStringLiteral("/000001-a.txt");
    const struct stat kept = statusOf(copy);
    QVERIFY2(kept.st_dev != before.st_dev, "the backup is on the other file system");
    QCOMPARE(readBytes(copy), QByteArray("old\n"));
    QCOMPARE(kept.st_uid, uid_t(1234));
    QCOMPARE(kept.st_gid, gid_t(2345));
    QCOMPARE(kept.st_mode & 07777, mode_t(0604));
    QCOMPARE(statusOf(runFolder).st_mode & 07777, mode_t(0700));
    const QJsonObject record =
        QJsonDocument::fromJson(readBytes(runFolder + QStringLiteral("/journal.jsonl")).trimmed()).object();
    QCOMPARE(record.value(QStringLiteral("kept")).toString(), QStringLiteral("copy"));

    QCOMPARE(run({QStringLiteral("undo"), runFolder}).exitCode, 0);
    QCOMPARE(readBytes(file), QByteArray("old\n"));
    const struct stat after = statusOf(file);
    QCOMPARE(after.st_uid, uid_t(1234));
    QCOMPARE(after.st_mode & 07777, mode_t(0604));
#else
    QSKIP("mounting is POSIX");
#endif
}

void TestBackup::fileEditedAfterTheRunIsLeftAloneWithoutForce()
{
    const QString edited = write(QStringLiteral("edited.txt"), "a\n");
    const QString untouched = write(QStringLiteral("untouched.txt"), "a\n");
    QCOMPARE(run({QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("-e"), QStringLiteral("a"),
                  QStringLiteral("b"), edited, untouched})
                 .exitCode,
             0);
    QVERIFY(writeBytes(edited, "b, and my own edit\r\n"));

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QCOMPARE(undone.exitCode, 1);
    QCOMPARE(readBytes(edited), QByteArray("b, and my own edit\r\n"));
    QCOMPARE(readBytes(untouched), QByteArray("a\n"));
    QVERIFY2(undone.out.contains(edited + QStringLiteral(": 替换后文件又被修改，未还原")),
             qPrintable(undone.out));

    const Finished dry = run({QStringLiteral("undo"), QStringLiteral("--force"), QStringLiteral("-n"),
                              QStringLiteral("--last"), QStringLiteral("bk")});
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(dry.out.contains(QStringLiteral("would restore  ") + edited), qPrintable(dry.out));
    QCOMPARE(readBytes(edited), QByteArray("b, and my own edit\r\n"));

    const Finished forced = run(
        {QStringLiteral("undo"), QStringLiteral("--force"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(forced.exitCode == 0, qPrintable(forced.out));
    QCOMPARE(readBytes(edited), QByteArray("a\n"));
}

void TestBackup::failingBackupLeavesTheFileAsItWas()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("mounting a full file system needs root");
    const QString full = path(QStringLiteral("full"));
    const Tmpfs tmpfs(full, QStringLiteral("256k"));
    if (!tmpfs.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + tmpfs.error()));
    // Room for the run folder, its manifest and journal, not for a file's old content.
    QVERIFY(fillAllBut(full, 16 * 1024));
    const QByteArray original = QByteArray("alpha\n").repeated(10000);
    const QString plain = write(QStringLiteral("plain.txt"), original);
    const QString linked = write(QStringLiteral("linked.txt"), original);
    QVERIFY(::link(QFile::encodeName(linked).constData(),
                   QFile::encodeName(path(QStringLiteral("hard.txt"))).constData()) == 0);

    const Finished done = run({QStringLiteral("--backup"), QStringLiteral("full"), QStringLiteral("-e"),
                               QStringLiteral("alpha"), QStringLiteral("beta"), plain, linked});
    QCOMPARE(done.exitCode, 1);
    QCOMPARE(readBytes(plain), original);
    QCOMPARE(readBytes(linked), original);
    for (const QString& file : {plain, linked})
        QVERIFY2(done.out.contains(file + QStringLiteral(": 无法备份原内容，文件未改：")),
                 qPrintable(done.out));
    QVERIFY2(done.out.contains(QStringLiteral("0 files rewritten, 0 unchanged, 2 failed")),
             qPrintable(done.out));

    // Recorded but never replaced: an undo leaves the files alone, also one edited since.
    undoLeavesEditAlone(plain, {QStringLiteral("--last"), QStringLiteral("full")},
                        QStringLiteral("0 files restored, 2 already as before"));
#else
    QSKIP("mounting is POSIX");
#endif
}

// A file whose rewrite fails after its old content was copied (here written in place on a full disk, and put
// back) was not replaced: its copy goes, and not even a forced undo touches the file afterwards.
void TestBackup::fileLeftAsItWasKeepsNoBackup()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("mounting a full file system needs root");
    const QString full = path(QStringLiteral("full"));
    const Tmpfs tmpfs(full, QStringLiteral("256k"));
    if (!tmpfs.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + tmpfs.error()));
    const QByteArray original = QByteArray("alpha\n").repeated(10000);
    const QString file = full + QStringLiteral("/linked.txt");
    QVERIFY(writeBytes(file, original));
    // Hard-linked, so written in place; no room for the longer new content.
    QVERIFY(::link(QFile::encodeName(file).constData(),
                   QFile::encodeName(full + QStringLiteral("/hard.txt")).constData()) == 0);
    QVERIFY(fillAllBut(full, 16 * 1024));

    const Finished done = run({QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("-e"),
                               QStringLiteral("alpha"), QStringLiteral("a much longer beta"), file});
    QCOMPARE(done.exitCode, 1);
    QCOMPARE(readBytes(file), original);
    QVERIFY2(done.out.contains(file + QStringLiteral(": 无法写入，原内容已恢复：")), qPrintable(done.out));
    const QString runFolder = onlyRunFolder(path(QStringLiteral("bk")));
    QVERIFY2(!runFolder.isEmpty(), "one run folder");
    QCOMPARE(QDir(runFolder).entryList({QStringLiteral("0*")}, QDir::Files), QStringList());

    QVERIFY(QFile::remove(full + QStringLiteral("/filler")));
    undoLeavesEditAlone(file, {QStringLiteral("--force"), QStringLiteral("--last"), QStringLiteral("bk")},
                        QStringLiteral("0 files restored, 1 already as before"));
#else
    QSKIP("mounting is POSIX");
#endif
}

// Killed like a crash would stop it, a run with --backup leaves a journal from which undo puts back every
// file it replaced.
void TestBackup::killedRunIsTakenBackFromItsJournal()
{
    // Wine's ReplaceFileW moves the old file aside and the new one in with two renames: a kill between the
    // two leaves no file under the name. Windows' own is one step from the outside; this cannot be run here.
    if (isWine())
        QSKIP("Wine's ReplaceFileW is two renames, and a kill between them leaves the name empty");
    const QByteArray original = QByteArray("alpha beta gamma\n").repeated(16 * 1024);
    bool stoppedMidway = false;
    for (const int delay : {40, 80, 120, 160, 240, 320, 480}) {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 300; ++i) {
            files << dir.filePath(QStringLiteral("k%1.txt").arg(i, 4, 10, QLatin1Char('0')));
            QVERIFY(writeBytes(files.last(), original));
        }
        const QString backups = dir.filePath(QStringLiteral("bk"));
        QProcess child;
        child.start(QStringLiteral(DARVIO_CLI),
                    QStringList{QStringLiteral("-q"), QStringLiteral("--backup"), backups,
                                QStringLiteral("-e"), QStringLiteral("alpha"), QStringLiteral("ALPHA!")} +
                        files);
        QVERIFY2(child.waitForStarted(10000), "darvio did not start");
        QThread::msleep(ulong(delay));
        child.kill();
        QVERIFY(child.waitForFinished(10000));

        int rewritten = 0;
        for (const QString& file : qAsConst(files))
            rewritten += readBytes(file) != original;
        if (rewritten == 0)
            continue; // killed before its first file
        stoppedMidway = stoppedMidway || rewritten < files.size();

        QProcess undo;
        undo.start(QStringLiteral(DARVIO_CLI),
                   {QStringLiteral("undo"), QStringLiteral("-q"), QStringLiteral("--last"), backups});
        QVERIFY(undo.waitForFinished(120000));
        const QString context =
            QStringLiteral("killed after %1 ms with %2 files rewritten: ").arg(delay).arg(rewritten) +
            QString::fromLocal8Bit(undo.readAllStandardError());
        QVERIFY2(undo.exitStatus() == QProcess::NormalExit && undo.exitCode() == 0, qPrintable(context));
        for (const QString& file : qAsConst(files))
            QVERIFY2(readBytes(file) == original,
                     qPrintable(context + file + QStringLiteral(" not restored")));
    }
    QVERIFY2(stoppedMidway, "no kill came while files were being rewritten: the test proved nothing");
}

void TestBackup::listAndPrune()
{
    const QString file = write(QStringLiteral("a.txt"), "0");
    for (const char* step : {"1", "2", "3"}) {
        const Finished done =
            run({QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("-e"),
                 QString::number(QString::fromLatin1(step).toInt() - 1), QString::fromLatin1(step), file});
        QVERIFY2(done.exitCode == 0, qPrintable(done.err));
        QThread::msleep(5); // run folders are named by the millisecond
    }
    const Finished listed = run({QStringLiteral("backups"), QStringLiteral("bk")});
    QCOMPARE(listed.exitCode, 0);
    const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).contains(QStringLiteral("1 file  1 bytes  \"0\" -> \"1\"")),
             qPrintable(lines.at(0)));
    QVERIFY2(lines.at(2).contains(QStringLiteral("\"2\" -> \"3\"")), qPrintable(lines.at(2)));

    const Finished pruned = run(
        {QStringLiteral("backups"), QStringLiteral("bk"), QStringLiteral("--prune"), QStringLiteral("1")});
    QCOMPARE(pruned.exitCode, 0);
    QCOMPARE(QDir(path(QStringLiteral("bk"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    QCOMPARE(run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")}).exitCode, 0);
    QCOMPARE(readBytes(file), QByteArray("2"));
}

void TestBackup::dryRunKeepsNothing()
{
    const QString file = write(QStringLiteral("a.txt"), "a");
    const Finished done = run({QStringLiteral("-n"), QStringLiteral("--backup"), QStringLiteral("bk"),
                               QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"), file});
    QCOMPARE(done.exitCode, 0);
    QVERIFY2(!QFileInfo::exists(path(QStringLiteral("bk"))), "a dry run makes no backup folder");
    QCOMPARE(readBytes(file), QByteArray("a"));
}

// An undo writes only to the recorded paths, and reads only the run folder's own files.
void TestBackup::recordsAreDataOnly_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("relative path") << QByteArray("path") << QByteArray("a.txt")
                                   << "the recorded path is not absolute: a.txt";
    QTest::newRow("path with ..") << QByteArray("path") << QByteArray("%1/x/../a.txt")
                                  << "the recorded path is not absolute: ";
    QTest::newRow("backup outside the run folder") << QByteArray("backup") << QByteArray("../../a.txt")
                                                   << "the recorded backup is not a file of the run folder";
    QTest::newRow("size beyond any file")
        << QByteArray("size") << QByteArray("1e300") << "the recorded \"size\" is no size of a file";
    QTest::newRow("negative size") << QByteArray("new_size") << QByteArray("-1")
                                   << "the recorded \"new_size\" is no size of a file";
}

void TestBackup::recordsAreDataOnly()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(QString, message);
    const QString file = write(QStringLiteral("a.txt"), "a");
    const QString runFolder = backedUpRun({file});
    QVERIFY(!runFolder.isEmpty());
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    const QJsonValue changed =
        isNumber ? QJsonValue(number)
                 : QJsonValue(QString::fromUtf8(value).replace(QLatin1String("%1"), m_dir->path()));
    // The same in the journal and the manifest: neither holds a record undo may use.
    const QString journal = runFolder + QStringLiteral("/journal.jsonl");
    QJsonObject record = QJsonDocument::fromJson(readBytes(journal)).object();
    record.insert(QString::fromLatin1(field), changed);
    QVERIFY(writeBytes(journal, QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n'));
    const QString manifestPath = runFolder + QStringLiteral("/manifest.json");
    QJsonObject manifest = QJsonDocument::fromJson(readBytes(manifestPath)).object();
    QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    QJsonObject listed = files.at(0).toObject();
    listed.insert(QString::fromLatin1(field), changed);
    files.replace(0, listed);
    manifest.insert(QStringLiteral("files"), files);
    QVERIFY(writeBytes(manifestPath, QJsonDocument(manifest).toJson()));

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QCOMPARE(undone.exitCode, 1);
    QVERIFY2(undone.out.contains(QStringLiteral("0 files restored, 0 already as before, 1 not restored")),
             qPrintable(undone.out));
    QVERIFY2(undone.out.contains(QStringLiteral(": 备份记录无效，未还原：journal.jsonl:1: ") + message),
             qPrintable(undone.out));
    QCOMPARE(readBytes(file), QByteArray("b"));
}

void TestBackup::linkPlantedInTheRunFolderIsNotFollowed()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shell shortcut on Windows, an ordinary file, not a link");
#endif
    const QString file = write(QStringLiteral("a.txt"), "a");
    const QString elsewhere = write(QStringLiteral("elsewhere.txt"), "a");
    QCOMPARE(run({QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("-e"), QStringLiteral("a"),
                  QStringLiteral("b"), file})
                 .exitCode,
             0);
    const QString backup = onlyRunFolder(path(QStringLiteral("bk"))) + QStringLiteral("/000001-a.txt");
    QVERIFY(QFile::remove(backup));
    QVERIFY(QFile::link(elsewhere, backup));

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QCOMPARE(undone.exitCode, 1);
    QVERIFY2(undone.out.contains(file + QStringLiteral(": 备份中没有原内容，无法还原")),
             qPrintable(undone.out));
    QCOMPARE(readBytes(file), QByteArray("b"));
}

// One record that cannot be used is reported; every other file of the run goes back.
void TestBackup::oneUnusableRecordBlocksNoOther()
{
    const QString good = write(QStringLiteral("good.txt"), "a");
    const QString bad = write(QStringLiteral("bad.txt"), "a");
    const QString runFolder = backedUpRun({good, bad});
    QVERIFY(!runFolder.isEmpty());
    const QString journal = runFolder + QStringLiteral("/journal.jsonl");
    QList<QByteArray> lines = readBytes(journal).split('\n');
    QCOMPARE(lines.size(), 3);
    for (QByteArray& line : lines) {
        if (line.contains("bad.txt"))
            line.replace("\"size\":1", "\"size\":\"one\"");
    }
    QVERIFY(writeBytes(journal, lines.join('\n')));
    QVERIFY(QFile::remove(runFolder + QStringLiteral("/manifest.json")));

    const Finished undone = run({QStringLiteral("undo"), runFolder});
    QCOMPARE(undone.exitCode, 1);
    QVERIFY2(undone.out.contains(QStringLiteral("1 file restored, 0 already as before, 1 not restored")),
             qPrintable(undone.out));
    QVERIFY2(undone.out.contains(bad + QStringLiteral(": 备份记录无效，未还原：journal.jsonl:")),
             qPrintable(undone.out));
    QCOMPARE(readBytes(good), QByteArray("a"));
    QCOMPARE(readBytes(bad), QByteArray("b"));
}

// Every name a file system allows is backed up and put back: characters Windows refuses in names (the
// backup's name does without them), a line feed, and a name of 255 bytes, the most Linux allows.
void TestBackup::oddNamesAreBackedUpAndUndone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inPlace"); // hard-linked, so written in place and its old content copied

    QTest::newRow("Chinese with a space") << QStringLiteral("会议 纪要.txt") << false;
#ifdef Q_OS_UNIX
    QTest::newRow("colon") << QStringLiteral("会议 10:30.txt") << false;
    QTest::newRow("colon, copied") << QStringLiteral("会议 10:30.txt") << true;
    QTest::newRow("backslash") << QStringLiteral("back\\slash.txt") << false;
    QTest::newRow("line feed") << QStringLiteral("new\nline.txt") << false;
    QTest::newRow("every character Windows refuses") << QStringLiteral("a<b>c|d?e*f\"g.txt") << true;
    // In place: a replacement's temporary name does not fit beside it (the writer's matter).
    QTest::newRow("255 bytes") << QString(83, QChar(0x4e2d)) + QStringLiteral("ab.txt") << true;
#endif
}

void TestBackup::oddNamesAreBackedUpAndUndone()
{
    QFETCH(QString, name);
    QFETCH(bool, inPlace);
    const QString file = write(QStringLiteral("d/") + name, "a");
#ifdef Q_OS_UNIX
    if (inPlace)
        QVERIFY(::link(QFile::encodeName(file).constData(),
                       QFile::encodeName(path(QStringLiteral("hard.txt"))).constData()) == 0);
#else
    Q_UNUSED(inPlace);
#endif
    const QString runFolder = backedUpRun({file});
    QVERIFY(!runFolder.isEmpty());
    QCOMPARE(readBytes(file), QByteArray("b"));
    const QStringList kept = QDir(runFolder).entryList({QStringLiteral("0*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(!kept.first().contains(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"))),
             qPrintable(kept.first()));

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QVERIFY2(undone.out.contains(QStringLiteral("1 file restored, 0 already as before, 0 not restored")),
             qPrintable(undone.out));
    QCOMPARE(readBytes(file), QByteArray("a"));
}

// A run folder another user could have made or changed is refused with the reason, its files left alone.
void TestBackup::foreignRunFolderIsRefused_data()
{
    QTest::addColumn<QString>("changed"); // in the run folder, "" for the folder itself
    QTest::addColumn<uint>("owner");      // 0: as it is
    QTest::addColumn<uint>("mode");       // 0: as it is
    QTest::addColumn<QString>("reason");

    QTest::newRow("group may write") << QString() << 0u << 0770u << "other users may write to it (mode 0770)";
    QTest::newRow("anyone may write")
        << QString() << 0u << 0703u << "other users may write to it (mode 0703)";
    QTest::newRow("another user's") << QString() << 1234u << 0u << "owned by another user (user id 1234)";
    QTest::newRow("another user's journal") << QStringLiteral("journal.jsonl") << 1234u << 0u
                                            << "its journal.jsonl is owned by another user (user id 1234)";
    QTest::newRow("another user's manifest") << QStringLiteral("manifest.json") << 1234u << 0u
                                             << "its manifest.json is owned by another user (user id 1234)";
}

void TestBackup::foreignRunFolderIsRefused()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, changed);
    QFETCH(uint, owner);
    QFETCH(uint, mode);
    QFETCH(QString, reason);
    if (owner != 0 && geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    const QString file = write(QStringLiteral("a.txt"), "a");
    const QString runFolder = backedUpRun({file});
    QVERIFY(!runFolder.isEmpty());
    const QByteArray target =
        QFile::encodeName(changed.isEmpty() ? runFolder : runFolder + QLatin1Char('/') + changed);
    if (owner != 0)
        QVERIFY(chown(target.constData(), owner, owner) == 0);
    if (mode != 0)
        QVERIFY(chmod(target.constData(), mode) == 0);

    const Finished undone = run({QStringLiteral("undo"), runFolder});
    QCOMPARE(undone.exitCode, 2);
    QCOMPARE(undone.err, QStringLiteral("darvio: %1: left alone: %2\n").arg(runFolder, reason));
    QCOMPARE(readBytes(file), QByteArray("b"));
#else
    QSKIP("owners and modes are POSIX");
#endif
}

// In a backup folder others share, a run folder another user made, however new its name, is never taken
// for the newest run, nor removed.
void TestBackup::foreignRunFolderNeverWinsLast()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    const QString own = write(QStringLiteral("own.txt"), "a");
    const QString ownRun = backedUpRun({own});
    const QString planted = write(QStringLiteral("planted.txt"), "a");
    const QString plantedRun = backedUpRun({planted});
    QVERIFY(!ownRun.isEmpty() && !plantedRun.isEmpty());
    const QString plantedPath = path(QStringLiteral("bk/29991231-235959-999"));
    QVERIFY(QDir().rename(plantedRun, plantedPath));
    QVERIFY(QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("1234:1234"), plantedPath}) == 0);

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QVERIFY2(undone.out.startsWith(QStringLiteral("Undo of ") + ownRun + QLatin1Char('\n')),
             qPrintable(undone.out));
    QCOMPARE(
        undone.err,
        QStringLiteral("darvio: left alone: %1: owned by another user (user id 1234)\n").arg(plantedPath));
    QCOMPARE(readBytes(own), QByteArray("a"));
    QCOMPARE(readBytes(planted), QByteArray("b"));

    const Finished pruned = run(
        {QStringLiteral("backups"), QStringLiteral("bk"), QStringLiteral("--prune"), QStringLiteral("0")});
    QVERIFY2(pruned.exitCode == 0, qPrintable(pruned.out + pruned.err));
    QVERIFY2(!QFileInfo::exists(ownRun), "the own run is removed");
    QVERIFY2(QFileInfo::exists(plantedPath + QStringLiteral("/journal.jsonl")),
             "another user's is left alone");
#else
    QSKIP("owners are POSIX");
#endif
}

// Backup folders and run folders are their user's alone, and so are the run's records, whatever the mask.
void TestBackup::backupFoldersArePrivateWhateverTheMask()
{
#ifdef Q_OS_UNIX
    const QString file = write(QStringLiteral("a.txt"), "a");
    QProcess shell;
    shell.setWorkingDirectory(m_dir->path());
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("umask 000; exec \"$0\" \"$@\""),
                 QStringLiteral(DARVIO_CLI), QStringLiteral("--backup"), QStringLiteral("bk/deeper"),
                 QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"), file});
    QVERIFY(shell.waitForFinished(60000));
    QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
    const QString runFolder = onlyRunFolder(path(QStringLiteral("bk/deeper")));
    QVERIFY(!runFolder.isEmpty());
    for (const QString& folder : {path(QStringLiteral("bk")), path(QStringLiteral("bk/deeper")), runFolder})
        QCOMPARE(statusOf(folder).st_mode & 07777, mode_t(0700));
    for (const char* record : {"run.json", "manifest.json", "journal.jsonl"})
        QCOMPARE(statusOf(runFolder + QLatin1Char('/') + QLatin1String(record)).st_mode & 07777,
                 mode_t(0600));
    QCOMPARE(run({QStringLiteral("undo"), runFolder}).exitCode, 0);
    QCOMPARE(readBytes(file), QByteArray("a"));
#else
    QSKIP("modes are POSIX");
#endif
}

// A folder on the recorded path replaced by a link after the run: undo writes through it neither on its own
// (the file there holds what the run wrote) nor forced.
void TestBackup::linkOnTheRecordedPathIsNotWrittenThrough_data()
{
    QTest::addColumn<QByteArray>("planted");
    QTest::addColumn<bool>("force");

    QTest::newRow("the run's new content") << QByteArray("b") << false;
    QTest::newRow("other content, forced") << QByteArray("someone else's") << true;
}

void TestBackup::linkOnTheRecordedPathIsNotWrittenThrough()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shell shortcut on Windows, not a link");
#endif
    QFETCH(QByteArray, planted);
    QFETCH(bool, force);
    const QString file = write(QStringLiteral("d/e/a.txt"), "a");
    QVERIFY(!backedUpRun({file}).isEmpty());
    const QString elsewhere = write(QStringLiteral("elsewhere/a.txt"), planted);
    QVERIFY(QDir().rename(path(QStringLiteral("d")), path(QStringLiteral("d-moved"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("d"))));
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("d/e"))));

    QStringList arguments{QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")};
    if (force)
        arguments << QStringLiteral("--force");
    const Finished undone = run(arguments);
    QCOMPARE(undone.exitCode, 1);
    QVERIFY2(
        undone.out.contains(file + QStringLiteral(": 路径上有链接，未还原：") + path(QStringLiteral("d/e"))),
        qPrintable(undone.out));
    QCOMPARE(readBytes(elsewhere), planted);
    QCOMPARE(readBytes(path(QStringLiteral("d-moved/e/a.txt"))), QByteArray("b"));
}

// The journal and the manifest hold the same records: a file one of them lacks is named, and put back from
// the other's record.
void TestBackup::journalAndManifestDisagreeing_data()
{
    QTest::addColumn<bool>("cutLast"); // else the line of b.txt is removed

    QTest::newRow("a journal line removed") << false;
    QTest::newRow("the last journal line cut short") << true;
}

void TestBackup::journalAndManifestDisagreeing()
{
    QFETCH(bool, cutLast);
    const QString a = write(QStringLiteral("a.txt"), "a");
    const QString b = write(QStringLiteral("b.txt"), "a");
    const QString runFolder = backedUpRun({a, b});
    QVERIFY(!runFolder.isEmpty());
    const QString journal = runFolder + QStringLiteral("/journal.jsonl");
    QList<QByteArray> lines = readBytes(journal).split('\n');
    QCOMPARE(lines.size(), 3);
    const int changed = cutLast ? 1 : lines.at(0).contains("b.txt") ? 0 : 1;
    const QString lacking = lines.at(changed).contains("b.txt") ? b : a;
    if (cutLast)
        lines[1].chop(lines.at(1).size() / 2);
    else
        lines.removeAt(changed);
    QVERIFY(writeBytes(journal, cutLast ? lines.join('\n').chopped(1) : lines.join('\n')));

    const Finished undone = run({QStringLiteral("undo"), runFolder});
    QCOMPARE(undone.exitCode, 1);
    QVERIFY2(undone.out.contains(QStringLiteral("2 files restored, 0 already as before, 0 not restored")),
             qPrintable(undone.out));
    QVERIFY2(
        undone.out.endsWith(QStringLiteral("Records that disagree (journal and manifest):\n  ") + lacking +
                            QStringLiteral(": the journal has no record of it: the manifest's is used\n")),
        qPrintable(undone.out));
    QCOMPARE(readBytes(a), QByteArray("a"));
    QCOMPARE(readBytes(b), QByteArray("a"));
}

// A manifest that cannot be read leaves the journal, from which undo takes the run back; --prune removes such
// a run like any other.
void TestBackup::damagedManifestIsUndoneFromTheJournal_data()
{
    QTest::addColumn<int>("keptBytes"); // of the manifest; -1: removed

    QTest::newRow("cut short") << 100;
    QTest::newRow("empty") << 0;
    QTest::newRow("missing") << -1;
}

void TestBackup::damagedManifestIsUndoneFromTheJournal()
{
    QFETCH(int, keptBytes);
    const QString file = write(QStringLiteral("a.txt"), "a");
    const QString runFolder = backedUpRun({file});
    QVERIFY(!runFolder.isEmpty());
    const QString manifest = runFolder + QStringLiteral("/manifest.json");
    if (keptBytes < 0)
        QVERIFY(QFile::remove(manifest));
    else
        QVERIFY(QFile::resize(manifest, keptBytes));

    const Finished listed = run({QStringLiteral("backups"), QStringLiteral("bk")});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY2(listed.out.contains(QStringLiteral("1 file  1 bytes (manifest damaged)")),
             qPrintable(listed.out));

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QVERIFY2(undone.out.contains(QStringLiteral("1 file restored, 0 already as before, 0 not restored")),
             qPrintable(undone.out));
    QVERIFY2(undone.err.startsWith(QStringLiteral("darvio: ") + manifest + QStringLiteral(": ")),
             qPrintable(undone.err));
    QVERIFY2(undone.err.endsWith(QStringLiteral(": undone from the journal alone\n")),
             qPrintable(undone.err));
    QCOMPARE(readBytes(file), QByteArray("a"));

    const Finished pruned = run(
        {QStringLiteral("backups"), QStringLiteral("bk"), QStringLiteral("--prune"), QStringLiteral("0")});
    QVERIFY2(pruned.exitCode == 0, qPrintable(pruned.out + pruned.err));
    QVERIFY2(!QFileInfo::exists(runFolder), "the run is removed");
}

// The backup volume fills up before the run can finish its manifest: the last good one stays (the one made
// at the start), the failure is reported, and undo takes the run back from its journal.
void TestBackup::fullBackupVolumeKeepsTheLastGoodManifest()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("mounting a full file system needs root");
    const QString full = path(QStringLiteral("full"));
    const Tmpfs tmpfs(full, QStringLiteral("256k"));
    if (!tmpfs.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + tmpfs.error()));
    const QStringList files{write(QStringLiteral("1.txt"), "a 1"), write(QStringLiteral("2.txt"), "a 2"),
                            write(QStringLiteral("3.txt"), "a 3")};
    const qint64 block = QStorageInfo(full).blockSize();
    // Room for the records and the three copies but not for the finished manifest: how many blocks that is
    // depends on the file system, so the room grows until the run gets that far.
    bool cutShort = false;
    for (int blocks = 3; blocks <= 10 && !cutShort; ++blocks) {
        for (const QString& file : files)
            QVERIFY(writeBytes(file, "a " + QFileInfo(file).baseName().toLatin1()));
        QVERIFY(QDir(full).removeRecursively() ||
                QDir(full).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QVERIFY(fillAllBut(full, blocks * block));
        const Finished done =
            run(QStringList{QStringLiteral("--backup"), QStringLiteral("full/bk"), QStringLiteral("-e"),
                            QStringLiteral("a"), QStringLiteral("b")} +
                files);
        // Whatever the room, the manifest is one whole version: the finished one, or where that could not
        // be written (and the run says so), the one made at the start.
        const QString runFolder = onlyRunFolder(full + QStringLiteral("/bk"));
        if (runFolder.isEmpty())
            continue; // not even the run folder's records fitted: nothing was written
        const QJsonObject manifest =
            QJsonDocument::fromJson(readBytes(runFolder + QStringLiteral("/manifest.json"))).object();
        QVERIFY2(manifest.value(QStringLiteral("format")).toInt() == 1,
                 qPrintable(QStringLiteral("no whole manifest with %1 blocks free: ").arg(blocks) + done.out +
                            done.err));
        const bool manifestFailed =
            done.err.contains(QStringLiteral("the backup's manifest cannot be completed"));
        QCOMPARE(manifest.value(QStringLiteral("finished")).isNull(), manifestFailed);
        cutShort = manifestFailed && done.out.contains(QStringLiteral("3 files rewritten"));
        if (!cutShort)
            continue;
        QCOMPARE(done.exitCode, 1);
        QVERIFY2(done.err.contains(FileSystemCalls::errorText(ENOSPC)), qPrintable(done.err));

        const Finished undone =
            run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("full/bk")});
        QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
        QVERIFY2(undone.out.contains(QStringLiteral("3 files restored")), qPrintable(undone.out));
        for (const QString& file : files)
            QCOMPARE(readBytes(file), "a " + QFileInfo(file).baseName().toLatin1());
    }
    QVERIFY2(cutShort, "no room made the run stop at its manifest");
#else
    QSKIP("mounting is POSIX");
#endif
}

// No room on the backup volume for anything beyond the run's records: every file fails with the system's
// true reason, and nothing tells the user there is something to take back.
void TestBackup::fullBackupVolumeAtTheStartKeepsNothingAndSaysWhy()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("mounting a full file system needs root");
    const QString full = path(QStringLiteral("full"));
    const Tmpfs tmpfs(full, QStringLiteral("256k"));
    if (!tmpfs.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + tmpfs.error()));
    // Room for the run's three records, one block each: the copies fail, then the journal runs out.
    QVERIFY(fillAllBut(full, 3 * QStorageInfo(full).blockSize()));
    QStringList files;
    for (int i = 10; i < 50; ++i)
        files << write(QStringLiteral("f%1.txt").arg(i), "alpha");

    const Finished done =
        run(QStringList{QStringLiteral("--backup"), QStringLiteral("full"), QStringLiteral("-e"),
                        QStringLiteral("alpha"), QStringLiteral("beta")} +
            files);
    QCOMPARE(done.exitCode, 1);
    QVERIFY2(done.out.contains(QStringLiteral("0 files rewritten, 0 unchanged, 40 failed")),
             qPrintable(done.out));
    QVERIFY2(!done.out.contains(QStringLiteral("Old contents kept")), qPrintable(done.out));
    QVERIFY2(!done.out.contains(QStringLiteral("darvio undo")), qPrintable(done.out));
    const QString noSpace = FileSystemCalls::errorText(ENOSPC);
    int journalFull = 0;
    for (const QString& file : qAsConst(files)) {
        QCOMPARE(readBytes(file), QByteArray("alpha"));
        const QString copyFailed =
            file + QStringLiteral(": 无法备份原内容，文件未改：") + noSpace + QLatin1Char('\n');
        const QString recordFailed =
            file + QStringLiteral(": 无法备份原内容，文件未改：the journal cannot be written: ") + noSpace +
            QLatin1Char('\n');
        QVERIFY2(done.out.contains(copyFailed) || done.out.contains(recordFailed),
                 qPrintable(file + done.out));
        journalFull += done.out.contains(recordFailed) ? 1 : 0;
    }
    QVERIFY2(journalFull > 0 && journalFull < files.size(),
             "both the copies and the journal ran out of room");
#else
    QSKIP("mounting is POSIX");
#endif
}

// The backup volume fills up part-way through the copy of a large file's old content (copied in blocks,
// one of them cut short): the file is left as it was, with the system's reason, not a count of bytes.
void TestBackup::fullBackupVolumePartWayGivesTheSystemsReason()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("mounting a full file system needs root");
    const QString full = path(QStringLiteral("full"));
    const Tmpfs tmpfs(full, QStringLiteral("2m"));
    if (!tmpfs.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + tmpfs.error()));
    const QByteArray original = QByteArray("alpha\n").repeated(1600 * 1024); // 9.4 MiB: streamed
    const QString file = write(QStringLiteral("large.txt"), original);

    const Finished done = run({QStringLiteral("--backup"), QStringLiteral("full"), QStringLiteral("-e"),
                               QStringLiteral("alpha"), QStringLiteral("beta"), file});
    QCOMPARE(done.exitCode, 1);
    QVERIFY2(readBytes(file) == original, "the file is as it was");
    QVERIFY2(done.out.contains(file + QStringLiteral(": 无法备份原内容，文件未改：") +
                               FileSystemCalls::errorText(ENOSPC) + QLatin1Char('\n')),
             qPrintable(done.out));
#else
    QSKIP("mounting is POSIX");
#endif
}

// A backup folder named in a folder all users share, behind a link another user put there, would keep the
// old contents where that user can take them: the run is refused, naming the link, and no file is touched.
void TestBackup::backupFolderAnotherUserCouldChangeIsRefused()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    const QString file = write(QStringLiteral("a.txt"), "a");
    QVERIFY(QDir().mkpath(path(QStringLiteral("public"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("his"))));
    const QByteArray link = QFile::encodeName(path(QStringLiteral("public/bk")));
    QVERIFY(chmod(QFile::encodeName(path(QStringLiteral("public"))).constData(), 01777) == 0);
    QVERIFY(chown(QFile::encodeName(path(QStringLiteral("his"))).constData(), 1234, 1234) == 0);
    QVERIFY(symlink(QFile::encodeName(path(QStringLiteral("his"))).constData(), link.constData()) == 0);
    QVERIFY(lchown(link.constData(), 1234, 1234) == 0);

    const Finished done = run({QStringLiteral("--backup"), QStringLiteral("public/bk/runs"),
                               QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"), file});
    QCOMPARE(done.exitCode, 2);
    QCOMPARE(done.err, QStringLiteral("darvio: the backup folder cannot be used: public/bk/runs: %1: "
                                      "属于其他用户（用户 ID 1234）\n")
                           .arg(path(QStringLiteral("public/bk"))));
    QCOMPARE(readBytes(file), QByteArray("a"));
    QCOMPARE(QDir(path(QStringLiteral("his"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
#else
    QSKIP("owners are POSIX");
#endif
}

// The clock was set years ahead for the first run and put right before the second: --last and --prune go by
// the order the runs were made in, not by their names.
void TestBackup::runsAreOrderedByWhenTheyWereMade()
{
    const QString file = write(QStringLiteral("a.txt"), "a");
    const QString first = backedUpRun({file});
    QVERIFY(!first.isEmpty());
    QVERIFY(writeBytes(file, "a"));
    const QString second = backedUpRun({file});
    QVERIFY(!second.isEmpty());
    // What a clock years ahead would have named it, and its records would say.
    const QString firstAhead = path(QStringLiteral("bk/29991231-235959-999"));
    QVERIFY(QDir().rename(first, firstAhead));
    const QString info = firstAhead + QStringLiteral("/run.json");
    QJsonObject record = QJsonDocument::fromJson(readBytes(info)).object();
    if (QFileInfo::exists(info)) {
        record.insert(QStringLiteral("started"), QStringLiteral("2999-12-31T23:59:59.999+08:00"));
        QVERIFY(writeBytes(info, QJsonDocument(record).toJson()));
    }

    const Finished listed = run({QStringLiteral("backups"), QStringLiteral("bk")});
    const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("29991231-235959-999  ")), qPrintable(listed.out));

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undone.out.startsWith(QStringLiteral("Undo of ") + second + QLatin1Char('\n')),
             qPrintable(undone.out));
    QCOMPARE(undone.exitCode, 0);

    const Finished pruned = run(
        {QStringLiteral("backups"), QStringLiteral("bk"), QStringLiteral("--prune"), QStringLiteral("1")});
    QVERIFY2(pruned.exitCode == 0, qPrintable(pruned.out + pruned.err));
    QVERIFY2(!QFileInfo::exists(firstAhead), "the run made first goes first");
    QVERIFY2(QFileInfo::exists(second), "the run made last stays");
    // By the numbers the runs gave themselves.
    QCOMPARE(record.value(QStringLiteral("sequence")).toInt(), 1);
    QCOMPARE(QJsonDocument::fromJson(readBytes(second + QStringLiteral("/run.json")))
                 .object()
                 .value(QStringLiteral("sequence"))
                 .toInt(),
             2);
}

// A run folder as earlier versions left it (no run.json, no number, local times without their offset) is
// still listed and undone, and counts as older than every run that has a number.
void TestBackup::runFoldersOfEarlierVersionsStillServe()
{
    const QString oldFile = write(QStringLiteral("old.txt"), "a");
    const QString made = backedUpRun({oldFile});
    QVERIFY(!made.isEmpty());
    const QString older = path(QStringLiteral("bk/29991231-235959-999"));
    QVERIFY(QDir().rename(made, older));
    QVERIFY(QFile::remove(older + QStringLiteral("/run.json")));
    const QString manifestPath = older + QStringLiteral("/manifest.json");
    QJsonObject manifest = QJsonDocument::fromJson(readBytes(manifestPath)).object();
    manifest.remove(QStringLiteral("sequence"));
    manifest.insert(QStringLiteral("started"), QStringLiteral("2999-12-31T23:59:59.999"));
    manifest.insert(QStringLiteral("finished"), QStringLiteral("2999-12-31T23:59:59.999"));
    QVERIFY(writeBytes(manifestPath, QJsonDocument(manifest).toJson()));
    const QString newFile = write(QStringLiteral("new.txt"), "a");
    const QString newer = backedUpRun({newFile});
    QVERIFY(!newer.isEmpty());
    QCOMPARE(QJsonDocument::fromJson(readBytes(newer + QStringLiteral("/run.json")))
                 .object()
                 .value(QStringLiteral("sequence"))
                 .toInt(),
             1);

    const Finished listed = run({QStringLiteral("backups"), QStringLiteral("bk")});
    QVERIFY2(
        listed.out.startsWith(QStringLiteral("29991231-235959-999  2999-12-31 23:59:59  1 file  1 bytes  ")),
        qPrintable(listed.out));
    const Finished last = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(last.exitCode == 0 &&
                 last.out.startsWith(QStringLiteral("Undo of ") + newer + QLatin1Char('\n')),
             qPrintable(last.out + last.err));
    const Finished undone = run({QStringLiteral("undo"), older});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QCOMPARE(readBytes(oldFile), QByteArray("a"));
    QCOMPARE(readBytes(newFile), QByteArray("a"));
}

// A file named through a link to its folder is recorded where it really is: the link was there at the run,
// and undo, which writes through no link, puts it back all the same.
void TestBackup::runThroughALinkedFolderIsUndone()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shell shortcut on Windows, not a link");
#endif
    const QString file = write(QStringLiteral("real/a.txt"), "a");
    QVERIFY(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("shortcut"))));
    QVERIFY(!backedUpRun({path(QStringLiteral("shortcut/a.txt"))}).isEmpty());
    QCOMPARE(readBytes(file), QByteArray("b"));

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QVERIFY2(undone.out.contains(QStringLiteral("1 file restored, 0 already as before, 0 not restored")),
             qPrintable(undone.out));
    QCOMPARE(readBytes(file), QByteArray("a"));
}

void TestBackup::specialFileInPlaceIsRefused_data()
{
    using SpecialFiles::Kind;
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << Kind::Pipe << QStringLiteral("不是普通文件（命名管道）");
    QTest::newRow("socket") << Kind::Socket << QStringLiteral("不是普通文件（套接字）");
    QTest::newRow("device node") << Kind::CharacterDevice << QStringLiteral("不是普通文件（字符设备）");
    QTest::newRow("folder") << Kind::Folder << QStringLiteral("不是普通文件（目录）");
}

// A rewritten file replaced by something that is not a regular file: undo, its dry run and a forced undo
// say so at once, neither waiting on it nor putting a regular file in its place.
void TestBackup::specialFileInPlaceIsRefused()
{
    QFETCH(SpecialFiles::Kind, kind);
    QFETCH(QString, reason);
    const QString file = write(QStringLiteral("a.txt"), "a");
    QVERIFY(!backedUpRun({file}).isEmpty());
    QVERIFY(QFile::remove(file));
    const QString notMade = SpecialFiles::make(kind, file);
    if (!notMade.isEmpty())
        QSKIP(qPrintable(notMade));

    const PipeWatchdog watchdog({file});
    const QStringList last{QStringLiteral("--last"), QStringLiteral("bk")};
    const Finished dry = run(QStringList{QStringLiteral("undo"), QStringLiteral("-n")} + last);
    QCOMPARE(dry.exitCode, 1);
    QVERIFY2(dry.out.contains(QStringLiteral("would not      ") + file + QStringLiteral(": ") + reason),
             qPrintable(dry.out + dry.err));
    for (const QStringList& arguments : {last, QStringList{QStringLiteral("--force")} + last}) {
        const Finished undone = run(QStringList{QStringLiteral("undo")} + arguments);
        QCOMPARE(undone.exitCode, 1);
        QVERIFY2(undone.out.contains(QStringLiteral("\n  ") + file + QStringLiteral(": ") + reason +
                                     QLatin1Char('\n')),
                 qPrintable(undone.out + undone.err));
        QVERIFY2(SpecialFiles::isStill(kind, file), "it is still what it was, not a regular file");
    }
    // Only a pipe can hold undo up; the other kinds may take longer than the watchdog's wait (under Wine).
    QVERIFY2(kind != SpecialFiles::Kind::Pipe || !watchdog.fired(), "undo waited on the pipe");
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
