#include "filebytes.h"
#include "wine.h"

#include <QCoreApplication>
#include <QDir>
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

} // namespace

// A replace run as a process of its own, as the user runs it: killed at any moment, or run by a user who may
// write another user's file but not give a new file to that user.
class TestProcessSafety : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAtAnyMomentLeavesOnlyWholeFiles();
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
