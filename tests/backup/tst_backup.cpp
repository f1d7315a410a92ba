#include "contentchecksum.h"
#include "darvioprocess.h"
#include "filebytes.h"
#include "wine.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// A small file system of its own (root only), unmounted when the object goes.
class Tmpfs
{
public:
    Tmpfs(const QString& where, const QString& size) : m_where(where)
    {
        QDir().mkpath(where);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=") + size, QStringLiteral("tmpfs"), where});
        m_mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                    mount.exitCode() == 0;
        m_error = QString::fromLocal8Bit(mount.readAllStandardError()) + mount.errorString();
    }
    ~Tmpfs()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_where});
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_where;
    bool m_mounted = false;
    QString m_error;
};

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

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString write(const QString& name, const QByteArray& bytes);
    Finished run(const QStringList& arguments);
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
        QVERIFY2(done.out.contains(file + QStringLiteral(": 无法备份原内容，文件未改: ")),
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
    QVERIFY2(done.out.contains(file + QStringLiteral(": 无法写入，原内容已恢复: ")), qPrintable(done.out));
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
    QCOMPARE(run({QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("-e"), QStringLiteral("a"),
                  QStringLiteral("b"), file})
                 .exitCode,
             0);
    const QString journal = onlyRunFolder(path(QStringLiteral("bk"))) + QStringLiteral("/journal.jsonl");
    QJsonObject record = QJsonDocument::fromJson(readBytes(journal)).object();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    record.insert(QString::fromLatin1(field),
                  isNumber
                      ? QJsonValue(number)
                      : QJsonValue(QString::fromUtf8(value).replace(QLatin1String("%1"), m_dir->path())));
    QVERIFY(writeBytes(journal, QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n'));

    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QCOMPARE(undone.exitCode, 2);
    QVERIFY2(undone.err.contains(message), qPrintable(undone.err));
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

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
