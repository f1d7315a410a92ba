#include "filebytes.h"
#include "filesystemcalls.h"
#include "wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray originalText = QByteArray("alpha beta gamma\n").repeated(16 * 1024); // 272 KB
const QByteArray newText = QByteArray("ALPHA! beta gamma\r\n").repeated(16 * 1024);

QString childPath()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/replacechild.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/replacechild");
#endif
}

QProcessEnvironment quietEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=false"));
    return environment;
}

QStringList makeFiles(const QTemporaryDir& dir, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("k%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        if (!writeBytes(path, originalText))
            return {};
        paths << path;
    }
    return paths;
}

// Files of a few MB, each with a second name, so that they are written in place.
QStringList makeLinkedFiles(const QTemporaryDir& dir, int count, const QByteArray& content)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("h%1.txt").arg(i));
        QString error;
        if (!writeBytes(path, content) ||
            !FileSystemCalls::linkFile(path, dir.filePath(QStringLiteral("h%1.link").arg(i)), &error))
            return {};
        paths << path;
    }
    return paths;
}

// Until one of the files is no longer as it was (its modification time changes with the first bytes of its
// write): its write has begun. False after 20 s without. Looked at without opening them: a file open in
// another program is not written in place.
bool waitForFirstWrite(const QStringList& paths)
{
    QVector<FileSystemCalls::Identity> before(paths.size());
    QString error;
    for (int i = 0; i < paths.size(); ++i) {
        if (!FileSystemCalls::identityOf(paths.at(i), &before[i], &error))
            return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        for (int i = 0; i < paths.size(); ++i) {
            FileSystemCalls::Identity now;
            if (FileSystemCalls::identityOf(paths.at(i), &now, &error) && now != before.at(i))
                return true;
        }
    }
    return false;
}

// Wine reports a killed process as ended while its last system call (a write of megabytes) may still be under
// way, where Windows' own TerminateProcess ends it before: the files are read once they no longer change.
void waitUntilStill(const QStringList& paths)
{
    if (!isWine())
        return;
    const auto contents = [&paths] {
        QVector<QByteArray> all;
        for (const QString& path : paths)
            all << readBytes(path);
        return all;
    };
    QVector<QByteArray> seen = contents();
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(100);
        QVector<QByteArray> now = contents();
        if (now == seen)
            return;
        seen = now;
    }
}

} // namespace

// A replace run as a process of its own, as the user runs it: killed at any moment, or run by a user who may
// write another user's file but not give a new file to that user.
class TestProcessSafety : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAtAnyMomentLeavesOnlyWholeFiles();
    void killedDuringInPlaceWritesIsPutRightAtNextStart_data();
    void killedDuringInPlaceWritesIsPutRightAtNextStart();
    void fileThatCannotKeepItsOwnerIsWrittenInPlace();
};

void TestProcessSafety::initTestCase()
{
    QVERIFY2(QFile::exists(childPath()), qPrintable(childPath() + QStringLiteral(" is missing")));
}

// Killed like a crash or a power cut would stop it, a run leaves every file with its old or its new content:
// no half-written file, and no temporary file with part of a content. The new content of a file gets its name
// only while the file is put in place, one file at a time; a kill that comes just then (while the system
// creates the name, a few milliseconds when its journal is busy) can leave that one file's whole new content
// beside it under a name that says whose it is, and nothing else.
void TestProcessSafety::killedAtAnyMomentLeavesOnlyWholeFiles()
{
    // Wine's ReplaceFileW moves the old file aside and the new one in with two renames: a kill between the
    // two leaves no file under the name. Windows' own is one step from the outside; this cannot be run here.
    if (isWine())
        QSKIP("Wine's ReplaceFileW is two renames, and a kill between them leaves the name empty");
    const QRegularExpression replacementName(QStringLiteral("^k\\d{4}\\.txt\\.darvio-[A-Za-z0-9]{6}\\.tmp$"));
    bool stoppedMidway = false;
    for (const int delay : {0, 1, 3, 10, 30, 60, 100, 200}) {
        QTemporaryDir dir;
        const QStringList paths = makeFiles(dir, 300);
        QVERIFY2(!paths.isEmpty(), "could not make the files");
        const QStringList names = QDir(dir.path()).entryList(QDir::Files);

        QProcess child;
        child.setProcessEnvironment(quietEnvironment());
        child.start(childPath(), QStringList{QStringLiteral("alpha"), QStringLiteral("ALPHA!")} + paths);
        QVERIFY2(child.waitForReadyRead(10000), "the run did not start");
        QThread::msleep(ulong(delay));
        child.kill();
        QVERIFY(child.waitForFinished(10000));

        int rewritten = 0;
        for (const QString& path : paths) {
            const QByteArray bytes = readBytes(path);
            QVERIFY2(
                bytes == originalText || bytes == newText,
                qPrintable(
                    QStringLiteral("killed after %1 ms: %2 is neither old nor new").arg(delay).arg(path)));
            rewritten += bytes == newText;
        }
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            left.removeOne(name);
        const QString context =
            QStringLiteral("killed after %1 ms, left behind: ").arg(delay) + left.join(QStringLiteral(", "));
#ifdef Q_OS_WIN
        if (left.size() > 1)
            QEXPECT_FAIL(
                "",
                "Windows has no files without a name: every file being written at the kill leaves its "
                "temporary file behind",
                Abort);
#endif
        QVERIFY2(left.size() <= 1, qPrintable(context));
        if (!left.isEmpty()) {
            QVERIFY2(replacementName.match(left.first()).hasMatch(), qPrintable(context));
            QVERIFY2(readBytes(dir.filePath(left.first())) == newText,
                     qPrintable(context + QStringLiteral(" (not whole)")));
        }
        stoppedMidway = stoppedMidway || (rewritten > 0 && rewritten < paths.size());
    }
    QVERIFY2(stoppedMidway, "no kill came while files were being rewritten: the test proved nothing");
}

// A file with several names is written in place, so a kill can cut its write off and leave it part new, part
// old. The next start of either front end (here the command line, asked for nothing but its version) puts
// each such file back to its old content and names it; every other file stays as the kill left it, old or
// new. A write takes a millisecond against the many its record takes to reach the disk, so the kills are
// timed from the first write seen to begin (its file's modification time changes), then later and later.
// Files streamed piece by piece are copied over the file from a new file of their own, which a kill must not
// leave behind.
void TestProcessSafety::killedDuringInPlaceWritesIsPutRightAtNextStart_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::newRow("content held") << false;
    QTest::newRow("streamed") << true;
}

void TestProcessSafety::killedDuringInPlaceWritesIsPutRightAtNextStart()
{
    QFETCH(bool, streamed);
    const QStringList streaming =
        streamed ? QStringList{QStringLiteral("--stream-from"), QStringLiteral("65536")} : QStringList();
    // A streamed file is copied over itself in a few milliseconds: four times the size keeps a kill timed
    // from its first write within it on a busy machine too.
    const int repeats = streamed ? 64 : 16;
    const QByteArray before = originalText.repeated(repeats); // 4.4 MB, or 17.6 MB streamed
    const QByteArray after = newText.repeated(repeats);
    // The records go where both front ends look for them: a folder of this test's own.
    QTemporaryDir data;
    const QString recovery = data.filePath(QStringLiteral("recovery"));
    QProcessEnvironment environment = quietEnvironment();
    environment.insert(QStringLiteral("DARVIO_RECOVERY_DIR"), recovery);
    const QList<int> delays{0, 0, 0, 200, 1000, 5000, 20000, 100000}; // microseconds after the first write
    int cutOff = 0;
    for (int attempt = 0; attempt < 40 && (attempt < delays.size() || cutOff == 0); ++attempt) {
        const int delay = delays.at(attempt % delays.size());
        QTemporaryDir dir;
        const QStringList paths = makeLinkedFiles(dir, 6, before);
        QVERIFY2(!paths.isEmpty(), "could not make the files");

        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(childPath(), QStringList{QStringLiteral("--records")} + streaming +
                                     QStringList{QStringLiteral("alpha"), QStringLiteral("ALPHA!")} + paths);
        QVERIFY2(child.waitForReadyRead(10000), "the run did not start");
        QVERIFY2(waitForFirstWrite(paths), child.readAll().constData());
        QThread::usleep(ulong(delay));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        waitUntilStill(paths);
        QVector<QByteArray> killedAs;
        QStringList mixed;
        for (const QString& path : paths) {
            killedAs << readBytes(path);
            if (killedAs.last() != before && killedAs.last() != after)
                mixed << path;
        }

        QProcess next;
        next.setProcessEnvironment(environment);
        next.start(QStringLiteral(DARVIO_CLI), {QStringLiteral("--version")});
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(next.readAllStandardError());
        const QString context = QStringLiteral("killed %1 µs after the first write; the next start said: %2")
                                    .arg(delay)
                                    .arg(said);
        for (int i = 0; i < paths.size(); ++i) {
            const QString& path = paths.at(i);
            const QByteArray bytes = readBytes(path);
            const bool wasMixed = mixed.contains(path);
            QVERIFY2(wasMixed ? bytes == before : bytes == killedAs.at(i),
                     qPrintable(path + QStringLiteral(" is not as it should be; ") + context));
            QVERIFY2(readBytes(dir.filePath(QStringLiteral("h%1.link").arg(i))) == bytes,
                     qPrintable(path + QStringLiteral(": its two names differ")));
            const QString told = QDir::toNativeSeparators(path) +
                                 QStringLiteral(": an earlier run was stopped while it wrote this file in "
                                                "place; its old content is back");
            QVERIFY2(said.contains(told) == wasMixed, qPrintable(context));
        }
        QCOMPARE(said.count(QLatin1Char('\n')), mixed.size());
        const QStringList left =
            QDir(recovery).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QVERIFY2(left.isEmpty(),
                 qPrintable(QStringLiteral("left in the recovery folder: ") + left.join(QLatin1Char(' '))));
        cutOff += mixed.size();
    }
    if (cutOff == 0 && isWine())
        QSKIP("Wine's TerminateProcess came after every write had ended: nothing was cut off");
    QVERIFY2(cutOff > 0, "no kill came during an in-place write: the test proved nothing");
}

void TestProcessSafety::fileThatCannotKeepItsOwnerIsWrittenInPlace()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("making another user's file and running as a third user needs root");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    const QStringList asUser{QStringLiteral("--reuid=3456"), QStringLiteral("--regid=2345"),
                             QStringLiteral("--clear-groups"), childPath()};
    // The folder takes new files from anyone, so only the owner stands in the way of a replacement.
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString path = dir.filePath(QStringLiteral("shared.txt"));
    QVERIFY(writeBytes(path, "old\n"));
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(chown(name.constData(), 1234, 2345) == 0);
    QVERIFY(chmod(name.constData(), 0664) == 0);
    struct stat before = {};
    QVERIFY(stat(name.constData(), &before) == 0);

    QProcess child;
    child.setProcessEnvironment(quietEnvironment());
    child.start(setpriv, asUser + QStringList{QStringLiteral("old"), QStringLiteral("new"), path});
    QVERIFY(child.waitForFinished(30000));
    if (child.exitCode() == 2 || child.exitStatus() != QProcess::NormalExit ||
        child.error() == QProcess::FailedToStart)
        QSKIP(qPrintable(QStringLiteral("the run cannot be started as another user here: ") +
                         QString::fromLocal8Bit(child.readAllStandardError())));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    QCOMPARE(readBytes(path), QByteArray("new\r\n"));
    struct stat after = {};
    QVERIFY(stat(name.constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, uid_t(1234));
    QCOMPARE(after.st_gid, gid_t(2345));
    QCOMPARE(after.st_mode & 07777, mode_t(0664));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("shared.txt")});
#else
    QSKIP("owners are POSIX");
#endif
}

QTEST_GUILESS_MAIN(TestProcessSafety)
#include "tst_processsafety.moc"
