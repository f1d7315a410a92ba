#include "handoverfolder.h"
#include "launchpathintake.h"
#include "launchpaths.h"
#include "modalcatcher.h"
#include "pathhandover.h"
#include "settings.h"
#include "specialfiles.h"
#include "widget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(LaunchPaths::Step)

namespace {

QStringList capturedDebugLines;

void captureDebugLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0)
        capturedDebugLines << message;
}

// The environment variables that name the temporary folder, where the lock file (and on Unix the socket)
// lives, in a folder of the user's own, unless a runtime folder holds them.
const char* const temporaryFolderVariables[] = {"TMPDIR", "TMP", "TEMP"};
const char* const runtimeFolderVariable = "XDG_RUNTIME_DIR";

// Runs work on a thread of its own while this thread's event loop keeps going, so that a blocking hand-over
// can reach a receiver living here. Returns false when work did not end in time.
template <typename Work> bool runBeside(Work work, int timeoutMs = 60000)
{
    std::atomic<bool> done{false};
    // A QThread: Qt's sockets on Windows wait through notifiers that only its threads have.
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        work();
        done = true;
    }));
    worker->start();
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired())
        QTest::qWait(10);
    const bool doneInTime = done;
    // A worker still blocked gives up within the hand-over's own time limits.
    worker->wait();
    return doneInTime;
}

// One start of the program, its messages collected as they come.
// The program by its absolute path, taken before the tests change the current folder: on Windows a path
// without a drive ("/work/...", as the build gives it under Wine) is on the current folder's drive.
QString programPath()
{
    static const QString path = QFileInfo(QStringLiteral(DARVIO_REPLACE)).absoluteFilePath();
    return path;
}

class ProgramStart
{
public:
    ProgramStart(const QString& workingFolder, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A Windows program without a console logs to the debugger unless told otherwise.
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        // Wherever the test's own plugins were found (under Wine the built-in path holds only from drive Z:).
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                           QCoreApplication::libraryPaths().join(QDir::listSeparator()));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(workingFolder);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(programPath(), arguments);
    }
    ~ProgramStart()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QProcess& process() { return m_process; }

    // The lines that name an imported folder or count the Mode 1 list, as they have come so far.
    QStringList importLines()
    {
        m_output += m_process.readAll();
        QStringList lines;
        for (const QString& line : QString::fromLocal8Bit(m_output).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(QLatin1Char('"')) || trimmed.startsWith(QLatin1String("File Number:")))
                lines << trimmed;
        }
        return lines;
    }

    // Waits until the import lines end with last; false when they do not within the time.
    bool waitForImportLine(const QString& last, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QStringList lines = importLines();
            if (!lines.isEmpty() && lines.last() == last)
                return true;
            m_process.waitForReadyRead(100);
        }
        return false;
    }

    // Whether the start ended by itself with exit code 0 within the time.
    bool endsHandingOver(int timeoutMs = 60000)
    {
        return m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

#ifdef Q_OS_UNIX
// Another user of this machine, as tst_processsafety makes one: ids that no account here has.
const uint otherUser = 3456;
const QStringList asOtherUser{QStringLiteral("--reuid=3456"), QStringLiteral("--regid=3456"),
                              QStringLiteral("--clear-groups")};

QString setprivPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("setpriv"));
}

// Why no program can be run as another user here; empty where one can.
QString noOtherUser()
{
    if (geteuid() != 0)
        return QStringLiteral("running a program as another user needs root");
    if (setprivPath().isEmpty())
        return QStringLiteral("setpriv (util-linux) is not installed");
    QProcess probe;
    probe.start(setprivPath(), asOtherUser + QStringList{QStringLiteral(HANDOVER_PEER)});
    // Without arguments the program only says how it is used, with exit code 2.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 2)
        return QStringLiteral("a program cannot be run as another user here: ") +
               QString::fromLocal8Bit(probe.readAllStandardError());
    return QString();
}

// Hands the path to the other user, as if he had made it.
bool giveToOtherUser(const QString& path)
{
    return lchown(QFile::encodeName(path).constData(), otherUser, otherUser) == 0;
}

bool setMode(const QString& path, mode_t mode)
{
    return chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Another user's program at a socket of the window's: handoverpeer run as that user.
class OtherUsersPeer
{
public:
    OtherUsersPeer() { m_process.setProcessChannelMode(QProcess::SeparateChannels); }
    ~OtherUsersPeer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Listens at socket, open to every user, and answers whatever comes as the window does; false with the
    // reason where it did not come to listen.
    bool listen(const QString& socket, QString* reason)
    {
        m_process.start(setprivPath(), asOtherUser + QStringList{QStringLiteral(HANDOVER_PEER),
                                                                 QStringLiteral("listen"), socket});
        if (m_process.waitForReadyRead(30000) && m_process.readLine() == "listening\n")
            return true;
        *reason = QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    // Hands paths over to the window listening at socket, as a later start does.
    void send(const QString& socket, const QStringList& paths)
    {
        m_process.start(
            setprivPath(),
            asOtherUser + QStringList{QStringLiteral(HANDOVER_PEER), QStringLiteral("send"), socket} + paths);
    }

    QProcess& process() { return m_process; }

    // The pieces a listening peer has read so far, as hexadecimal lines.
    QStringList piecesRead()
    {
        QStringList pieces;
        for (const QByteArray& line : m_process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("read "))
                pieces << QString::fromLatin1(line);
        }
        return pieces;
    }

private:
    QProcess m_process;
};
#endif

} // namespace

// What a start's paths mean, how they reach the window, and how the starts agree on one window.
class TstLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The arguments as paths, and what each path adds.
    void absolutePaths_data();
    void absolutePaths();
    void plan_data();
    void plan();

    // Into the window.
    void intakeFolder_data();
    void intakeFolder();
    void intakeFilesAsDropped();
    void intakeAddsNothingTwice();
    void intakeNamesWhatItLeavesOut_data();
    void intakeNamesWhatItLeavesOut();

    // Between two starts, in this process: the socket and the election.
    void handoverCarriesPaths_data();
    void handoverCarriesPaths();
    void handoverWithoutWindowFails();
    void handoverUnansweredFails();
    void foreignMessageIgnored_data();
    void foreignMessageIgnored();
    void electionRoles();
    void startWaitsForElection();

    // The program itself, started as Explorer starts it.
    void laterStartsHandOver();
    void simultaneousStartsOpenOneWindow();
    void windowKilledIsReplaced();

    // Another user of the machine: the folder the starts meet in, the socket's two ends, the lock.
    void handoverFolder_data();
    void handoverFolder();
    void otherUsersListenerAtTheNameGetsNothing();
    void listenerOfAnotherUserRefused();
    void clientOfAnotherUserRefused();
    void otherUsersLockFileMakesNoStartWait();

private:
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    void makeFiles(const QStringList& relative) const;
    QString uniqueServerName();
    // The temporary folder as a system's is: every user may create files in it, and remove only his own.
    void shareTemporaryFolder() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_startFolder;
    QVector<QPair<QByteArray, QByteArray>> m_savedVariables;
    int m_serverCount = 0;
};

void TstLaunch::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_startFolder = QDir::currentPath();
    QVERIFY2(QFileInfo(programPath()).isExecutable(), qPrintable(programPath()));
}

void TstLaunch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), "temporary folder");
    m_root = QDir(m_dir->path()).canonicalPath();
    QVERIFY(QDir::setCurrent(m_root));
    // The program's starts (and this test's own hand-overs) meet under a name made from the temporary folder:
    // a private one keeps them apart from any window of the user's.
    const QString temporary = path(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temporary));
    m_savedVariables.clear();
    for (const char* name : temporaryFolderVariables) {
        m_savedVariables.append({name, qgetenv(name)});
        qputenv(name, QDir::toNativeSeparators(temporary).toLocal8Bit());
    }
    QCOMPARE(QDir::tempPath(), temporary);
    // Without a runtime folder the starts meet in a folder of their own in the temporary folder, whatever
    // session the tests run in; a test that wants one sets it.
    m_savedVariables.append({runtimeFolderVariable, qgetenv(runtimeFolderVariable)});
    qunsetenv(runtimeFolderVariable);
}

void TstLaunch::cleanup()
{
    for (const auto& variable : qAsConst(m_savedVariables)) {
        if (variable.second.isNull())
            qunsetenv(variable.first.constData());
        else
            qputenv(variable.first.constData(), variable.second);
    }
    QDir::setCurrent(m_startFolder);
    m_dir.reset();
}

void TstLaunch::makeFiles(const QStringList& relative) const
{
    for (const QString& name : relative) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY2(QDir().mkpath(path(name)), qPrintable(name));
            continue;
        }
        QVERIFY(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
        QFile file(path(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
        file.write("text\n");
    }
}

QString TstLaunch::uniqueServerName()
{
    return QStringLiteral("darvio-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_serverCount);
}

void TstLaunch::absolutePaths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected"); // below the working folder, which "." stands for
    QTest::newRow("relative file") << QStringList{QStringLiteral("a.txt")}
                                   << QStringList{QStringLiteral("a.txt")};
    QTest::newRow("relative folder, Chinese, a space")
        << QStringList{QStringLiteral("资料 二/")} << QStringList{QStringLiteral("资料 二")};
    QTest::newRow("dots resolved") << QStringList{QStringLiteral("./x/../y.txt")}
                                   << QStringList{QStringLiteral("y.txt")};
    QTest::newRow("the working folder itself")
        << QStringList{QStringLiteral(".")} << QStringList{QStringLiteral(".")};
    QTest::newRow("empty arguments dropped, order kept")
        << QStringList{QStringLiteral("b"), QString(), QStringLiteral("a")}
        << QStringList{QStringLiteral("b"), QStringLiteral("a")};
    QTest::newRow("absolute stays") << QStringList{QStringLiteral("<abs>/elsewhere/c.txt")}
                                    << QStringList{QStringLiteral("<abs>/elsewhere/c.txt")};
#ifdef Q_OS_WIN
    QTest::newRow("backslashes") << QStringList{QStringLiteral("sub\\d.txt")}
                                 << QStringList{QStringLiteral("sub/d.txt")};
#endif
}

void TstLaunch::absolutePaths()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    const QString working = path(QStringLiteral("work"));
    const QString elsewhere = m_root;
    for (QString& argument : arguments)
        argument.replace(QLatin1String("<abs>"), elsewhere);
    for (QString& name : expected) {
        if (name.startsWith(QLatin1String("<abs>")))
            name.replace(QLatin1String("<abs>"), elsewhere);
        else
            name = name == QLatin1String(".") ? working : working + QLatin1Char('/') + name;
    }
    QCOMPARE(LaunchPaths::absolute(arguments, working), expected);
}

void TstLaunch::plan_data()
{
    QTest::addColumn<QStringList>("given"); // below the test folder
    QTest::addColumn<bool>("withSubfolders");
    QTest::addColumn<QVector<LaunchPaths::Step>>("expected"); // folder and files below the test folder
    QTest::addColumn<QStringList>("leftOut"); // below the test folder, each "path: reason key"
    using Step = LaunchPaths::Step;
    const QString in = QStringLiteral("in");
    const QStringList rootOnly{QStringLiteral("in/a.txt"), QStringLiteral("in/c.txt")};
    const QStringList everything{QStringLiteral("in/a.txt"), QStringLiteral("in/B/z.txt"),
                                 QStringLiteral("in/c.txt"), QStringLiteral("in/x.txt/inner.txt")};
    const QStringList none;
    const QStringList gone{QStringLiteral("gone.txt: missing")};
    QTest::newRow("folder, its own files")
        << QStringList{in} << false << QVector<Step>{{in, rootOnly}} << none;
    QTest::newRow("folder, with sub-folders")
        << QStringList{in} << true << QVector<Step>{{in, everything}} << none;
    QTest::newRow("files taken as they are, whatever their names, but only those there")
        << QStringList{QStringLiteral("loose.md"), QStringLiteral("in/B.TXT"), QStringLiteral("gone.txt")}
        << false << QVector<Step>{{QString(), {QStringLiteral("loose.md"), QStringLiteral("in/B.TXT")}}}
        << gone;
    QTest::newRow("order kept, files between folders grouped")
        << QStringList{QStringLiteral("loose.md"), in, QStringLiteral("gone.txt"), QStringLiteral("in/a.txt"),
                       QStringLiteral("in/x.txt")}
        << false
        << QVector<Step>{{QString(), {QStringLiteral("loose.md")}},
                         {in, rootOnly},
                         {QString(), {QStringLiteral("in/a.txt")}},
                         {QStringLiteral("in/x.txt"), {QStringLiteral("in/x.txt/inner.txt")}}}
        << gone;
    QTest::newRow("empty folder") << QStringList{QStringLiteral("empty")} << true
                                  << QVector<Step>{{QStringLiteral("empty"), {}}} << none;
    QTest::newRow("nothing") << QStringList() << true << QVector<Step>() << none;
}

void TstLaunch::plan()
{
    QFETCH(QStringList, given);
    QFETCH(bool, withSubfolders);
    QFETCH(QVector<LaunchPaths::Step>, expected);
    QFETCH(QStringList, leftOut);
    makeFiles({QStringLiteral("in/a.txt"), QStringLiteral("in/B/z.txt"), QStringLiteral("in/c.txt"),
               QStringLiteral("in/B.TXT"), QStringLiteral("in/d.txt.bak"),
               QStringLiteral("in/x.txt/inner.txt"), QStringLiteral("loose.md"), QStringLiteral("empty/")});
    for (QString& name : given)
        name = path(name);
    for (LaunchPaths::Step& step : expected) {
        if (!step.folder.isEmpty())
            step.folder = path(step.folder);
        for (QString& file : step.files)
            file = path(file);
    }
    QVector<FileReport> reports;
    const QVector<LaunchPaths::Step> steps = LaunchPaths::plan(given, withSubfolders, &reports);
    QCOMPARE(steps.size(), expected.size());
    for (int i = 0; i < steps.size(); ++i) {
        QCOMPARE(steps.at(i).folder, expected.at(i).folder);
        QCOMPARE(steps.at(i).files, expected.at(i).files);
    }
    QStringList reported;
    for (const FileReport& report : qAsConst(reports))
        reported << report.filePath.mid(m_root.size() + 1) + QStringLiteral(": ") + report.failure.key();
    QCOMPARE(reported, leftOut);
}

void TstLaunch::intakeFolder_data()
{
    QTest::addColumn<QString>("stored"); // the folder dialog's remembered check box, "c1"
    QTest::addColumn<QStringList>("expected");
    const QStringList rootOnly{QStringLiteral("a.txt"), QStringLiteral("c.txt")};
    const QStringList everything{QStringLiteral("a.txt"), QStringLiteral("B/z.txt"), QStringLiteral("c.txt")};
    QTest::newRow("nothing stored: its own files") << QString() << rootOnly;
    QTest::newRow("unticked") << QStringLiteral("0") << rootOnly;
    QTest::newRow("ticked") << QStringLiteral("1") << everything;
    QTest::newRow("2 ticks, as in the dialog") << QStringLiteral("2") << everything;
}

void TstLaunch::intakeFolder()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, expected);
    makeFiles({QStringLiteral("资料 一/a.txt"), QStringLiteral("资料 一/B/z.txt"),
               QStringLiteral("资料 一/c.txt"), QStringLiteral("资料 一/d.md")});
    if (!stored.isNull())
        writeSetting(settingsFileName(), QStringLiteral("check"), QStringLiteral("c1"), stored);
    const QString folder = path(QStringLiteral("资料 一"));
    for (QString& name : expected)
        name = folder + QLatin1Char('/') + name;
    Widget w;
    LaunchPathIntake intake(&w);

    capturedDebugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebugLine);
    intake.take({folder});
    qInstallMessageHandler(previous);

    QCOMPARE(w.mode1Paths().paths(), expected);
    QCOMPARE(capturedDebugLines, QStringList({QLatin1Char('"') + folder + QLatin1Char('"'),
                                              QStringLiteral("File Number: %1").arg(expected.size())}));
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list1"));
    QCOMPARE(table->rowCount(), expected.size());
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("a.txt"));
    // The choice is only read: the dialog alone writes it.
    QCOMPARE(readSetting(settingsFileName(), QStringLiteral("check"), QStringLiteral("c1")),
             stored.isNull() ? QString() : stored);
}

void TstLaunch::intakeFilesAsDropped()
{
    makeFiles({QStringLiteral("a.txt"), QStringLiteral("notes.md")});
    const QStringList files{path(QStringLiteral("a.txt")), path(QStringLiteral("notes.md")),
                            path(QStringLiteral("gone.txt"))};
    Widget w;
    auto* modes = w.findChild<QTabWidget*>(QStringLiteral("tabWidget_1"));
    modes->setCurrentIndex(1);
    LaunchPathIntake intake(&w);
    ModalCatcher catcher;

    capturedDebugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebugLine);
    intake.take(files);
    qInstallMessageHandler(previous);

    // Into Mode 1 although Mode 2 was showing, which it now is no longer; a drop logs nothing.
    QCOMPARE(w.mode1Paths().paths(), files.mid(0, 2));
    QVERIFY(w.mode2Paths().isEmpty());
    QCOMPARE(modes->currentIndex(), 0);
    QCOMPARE(capturedDebugLines, QStringList());
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list1"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("notes.md"));
    // The path that leads nowhere is named.
    QTRY_COMPARE(catcher.seen.size(), 1);
    QCOMPARE(catcher.seen[0].title, QStringLiteral("警告"));
    QCOMPARE(catcher.seen[0].text, QStringLiteral("以下 1 个文件或文件夹未加入列表：\n") + files[2] +
                                       QStringLiteral("（文件不存在）"));
}

void TstLaunch::intakeAddsNothingTwice()
{
    makeFiles({QStringLiteral("in/a.txt"), QStringLiteral("in/b.txt"), QStringLiteral("c.txt")});
    const QString a = path(QStringLiteral("in/a.txt")), b = path(QStringLiteral("in/b.txt")),
                  c = path(QStringLiteral("c.txt"));
    Widget w;
    LaunchPathIntake intake(&w);
    intake.take({b, c});
    intake.take({path(QStringLiteral("in")), c});
    QCOMPARE(w.mode1Paths().paths(), QStringList({b, c, a}));
    QCOMPARE(w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list1"))->rowCount(), 3);
}

void TstLaunch::intakeNamesWhatItLeavesOut_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("gone") << "gone" << QStringLiteral("文件不存在");
    QTest::newRow("a link that leads nowhere") << "dangling link" << QStringLiteral("文件不存在");
    QTest::newRow("named pipe") << "pipe" << QStringLiteral("不是普通文件（命名管道）");
    QTest::newRow("socket") << "socket" << QStringLiteral("不是普通文件（套接字）");
    QTest::newRow("folder that cannot be read")
        << "unreadable folder" << QStringLiteral("无法读取文件夹，已跳过: ");
}

// One warning over the window, after the paths that could be listed are in: every other path with its reason.
void TstLaunch::intakeNamesWhatItLeavesOut()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    makeFiles({QStringLiteral("a.txt")});
    const QString odd = path(QStringLiteral("odd"));
    if (kind == QLatin1String("dangling link")) {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut file on Windows, which is a file like any other");
#endif
        QVERIFY(QFile::link(path(QStringLiteral("nowhere.txt")), odd));
    } else if (kind == QLatin1String("pipe") || kind == QLatin1String("socket")) {
        const QString notMade = SpecialFiles::make(
            kind == QLatin1String("pipe") ? SpecialFiles::Kind::Pipe : SpecialFiles::Kind::Socket, odd);
        if (!notMade.isEmpty())
            QSKIP(qPrintable(notMade));
    } else if (kind == QLatin1String("unreadable folder")) {
#ifdef Q_OS_UNIX
        if (geteuid() == 0)
            QSKIP("root reads every folder");
        makeFiles({QStringLiteral("odd/b.txt")});
        QVERIFY(QFile::setPermissions(odd, QFileDevice::WriteOwner));
#else
        QSKIP("a folder that cannot be read is made here on Unix only");
#endif
    }
    const QString a = path(QStringLiteral("a.txt"));
    Widget w;
    LaunchPathIntake intake(&w);
    ModalCatcher catcher;
    intake.take({odd, a});
    QCOMPARE(w.mode1Paths().paths(), QStringList{a});
    QTRY_COMPARE(catcher.seen.size(), 1);
    QCOMPARE(catcher.seen[0].title, QStringLiteral("警告"));
    QCOMPARE(catcher.seen[0].parent, static_cast<QWidget*>(&w));
    const QString expected =
        QStringLiteral("以下 1 个文件或文件夹未加入列表：\n") + odd + QStringLiteral("（") + reason;
    QVERIFY2(catcher.seen[0].text.startsWith(expected), qPrintable(catcher.seen[0].text));
    QFile::setPermissions(odd, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QTest::qWait(50);
    QCOMPARE(catcher.seen.size(), 1);
}

void TstLaunch::handoverCarriesPaths_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("one folder") << QStringList{QStringLiteral("C:/资料 一")};
    QTest::newRow("characters beyond the basic plane, #, %")
        << QStringList{QStringLiteral("/tmp/a#b%20c/\U0002000B.txt"), QStringLiteral("/tmp/x y.txt")};
    // Far more than one read of the socket brings: the message is read in pieces.
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("/某个 很长的 文件夹/%1/第 %2 个文件.txt")
                    .arg(QString(40, QLatin1Char('x')))
                    .arg(i);
    QTest::newRow("5,000 long paths") << many;
}

void TstLaunch::handoverCarriesPaths()
{
    QFETCH(QStringList, paths);
    const QString name = uniqueServerName();
    PathHandover receiver(QDir::tempPath(), name);
    QCOMPARE(receiver.start({}), PathHandover::Role::Receiver);
    receiver.finishElection();
    QSignalSpy received(&receiver, &PathHandover::pathsReceived);

    bool taken = false;
    QVERIFY(runBeside([&] { taken = PathHandover(QDir::tempPath(), name).handOver(paths); }));
    QVERIFY2(taken, "the receiver did not answer");
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toStringList(), paths);
}

void TstLaunch::handoverWithoutWindowFails()
{
    PathHandover sender(QDir::tempPath(), uniqueServerName());
    QVERIFY(!sender.handOver({QStringLiteral("/a.txt")}));
    QVERIFY(!sender.isListening());
}

void TstLaunch::handoverUnansweredFails()
{
    // Something listens under the name but never answers (a window closing, a hung one): the start must not
    // take its paths for delivered.
    const QString name = uniqueServerName();
    QLocalServer silent;
    QVERIFY(silent.listen(PathHandover(QDir::tempPath(), name).serverName()));
    bool taken = true;
    QVERIFY(runBeside(
        [&] { taken = PathHandover(QDir::tempPath(), name).handOver({QStringLiteral("/a.txt")}, 1000); }));
    QVERIFY2(!taken, "paths counted as handed over without an answer");
    QVERIFY(silent.hasPendingConnections());
}

void TstLaunch::foreignMessageIgnored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("another protocol") << QByteArray("GET / HTTP/1.0\r\n\r\n");
    QByteArray cut;
    {
        QDataStream out(&cut, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << quint32(0x44525631) << QStringList{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")};
    }
    QByteArray otherMagic = cut;
    otherMagic[0] = 'X';
    QTest::newRow("paths behind another mark") << otherMagic;
    cut.chop(3);
    QTest::newRow("a message cut short") << cut;
}

void TstLaunch::foreignMessageIgnored()
{
    QFETCH(QByteArray, bytes);
    const QString name = uniqueServerName();
    PathHandover receiver(QDir::tempPath(), name);
    QCOMPARE(receiver.start({}), PathHandover::Role::Receiver);
    receiver.finishElection();
    QSignalSpy received(&receiver, &PathHandover::pathsReceived);

    QByteArray reply;
    QVERIFY(runBeside([&] {
        QLocalSocket socket;
        socket.connectToServer(receiver.serverName());
        if (!socket.waitForConnected(5000))
            return;
        socket.write(bytes);
        socket.waitForBytesWritten(5000);
        // Either the receiver closes the connection, or it waits for the rest, which never comes.
        socket.waitForReadyRead(2000);
        reply = socket.readAll();
        socket.disconnectFromServer();
    }));
    QCOMPARE(reply, QByteArray());
    QCOMPARE(received.count(), 0);

    // The receiver still takes a proper message afterwards.
    bool taken = false;
    QVERIFY(runBeside(
        [&] { taken = PathHandover(QDir::tempPath(), name).handOver({QStringLiteral("/c.txt")}); }));
    QVERIFY(taken);
    QCOMPARE(received.count(), 1);
}

void TstLaunch::electionRoles()
{
    const QString name = uniqueServerName();
    // Nobody listens: the first start with or without paths becomes the receiver.
    auto first = std::make_unique<PathHandover>(QDir::tempPath(), name);
    QCOMPARE(first->start({QStringLiteral("/a.txt")}), PathHandover::Role::Receiver);
    QVERIFY(first->isListening());
    first->finishElection();
    QSignalSpy received(first.get(), &PathHandover::pathsReceived);

    PathHandover::Role withPaths = PathHandover::Role::Receiver;
    PathHandover::Role withoutPaths = PathHandover::Role::Receiver;
    bool withoutPathsListens = true;
    QVERIFY(runBeside([&] {
        withPaths = PathHandover(QDir::tempPath(), name).start({QStringLiteral("/b.txt")});
        PathHandover plain(QDir::tempPath(), name);
        withoutPaths = plain.start({});
        withoutPathsListens = plain.isListening();
    }));
    QCOMPARE(withPaths, PathHandover::Role::HandedOver);
    QCOMPARE(withoutPaths, PathHandover::Role::Alone);
    QVERIFY2(!withoutPathsListens, "a window without paths took over from the one that listens");
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toStringList(), QStringList{QStringLiteral("/b.txt")});

    // Once the receiver is gone, the next start listens in its place.
    first.reset();
    PathHandover next(QDir::tempPath(), name);
    QCOMPARE(next.start({QStringLiteral("/c.txt")}), PathHandover::Role::Receiver);
}

void TstLaunch::startWaitsForElection()
{
    const QString name = uniqueServerName();
    // Another start is being elected: it has found no window and is about to listen.
    QLockFile election(PathHandover(QDir::tempPath(), name).lockFileName());
    QVERIFY(election.lock());

    std::atomic<bool> decided{false};
    PathHandover::Role role = PathHandover::Role::HandedOver;
    const std::unique_ptr<QThread> start(QThread::create([&] {
        role = PathHandover(QDir::tempPath(), name).start({QStringLiteral("/a.txt")});
        decided = true;
    }));
    start->start();
    QTest::qWait(1000);
    const bool decidedDuringElection = decided;
    election.unlock();
    start->wait();
    QVERIFY2(!decidedDuringElection, "a start did not wait for the election under way");
    // Nobody came to listen in the end: this start does.
    QCOMPARE(role, PathHandover::Role::Receiver);
}

void TstLaunch::laterStartsHandOver()
{
    makeFiles({QStringLiteral("一/a.txt"), QStringLiteral("二 三/b.txt"), QStringLiteral("loose.txt"),
               QStringLiteral("四/c.txt")});
    // Started as from the Start menu: no arguments.
    ProgramStart window(m_root, {});
    QTRY_VERIFY_WITH_TIMEOUT(PathHandover().handOver({}, 2000), 60000);

    // As Explorer starts them, one after the other; relative paths are resolved where each was started.
    ProgramStart first(m_root, {QStringLiteral("一")});
    QVERIFY2(first.endsHandingOver(), "the start with a folder did not hand it over");
    ProgramStart second(path(QStringLiteral("二 三")), {QStringLiteral("."), QStringLiteral("../loose.txt")});
    QVERIFY2(second.endsHandingOver(), "the start with two paths did not hand them over");
    ProgramStart third(m_root, {path(QStringLiteral("四"))});
    QVERIFY2(third.endsHandingOver(), "the start with an absolute path did not hand it over");

    QVERIFY2(window.waitForImportLine(QStringLiteral("File Number: 4")),
             qPrintable(window.importLines().join(QLatin1Char('\n'))));
    QCOMPARE(window.importLines(),
             QStringList({QLatin1Char('"') + path(QStringLiteral("一")) + QLatin1Char('"'),
                          QStringLiteral("File Number: 1"),
                          QLatin1Char('"') + path(QStringLiteral("二 三")) + QLatin1Char('"'),
                          QStringLiteral("File Number: 2"),
                          QLatin1Char('"') + path(QStringLiteral("四")) + QLatin1Char('"'),
                          QStringLiteral("File Number: 4")}));
    QCOMPARE(first.importLines(), QStringList());
    QCOMPARE(window.process().state(), QProcess::Running);
}

void TstLaunch::simultaneousStartsOpenOneWindow()
{
    const QStringList folders{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"),
                              QStringLiteral("丁")};
    for (const QString& folder : folders)
        makeFiles({folder + QStringLiteral("/a.txt")});
    // Explorer starts one process per selected folder, all at once.
    std::vector<std::unique_ptr<ProgramStart>> starts;
    for (const QString& folder : folders)
        starts.push_back(std::make_unique<ProgramStart>(m_root, QStringList{folder}));

    QDeadlineTimer deadline(120000);
    int running = int(starts.size());
    while (running > 1 && !deadline.hasExpired()) {
        QTest::qWait(100);
        running = 0;
        for (auto& start : starts)
            running += start->process().state() != QProcess::NotRunning;
    }
    QCOMPARE(running, 1);
    ProgramStart* window = nullptr;
    for (auto& start : starts) {
        if (start->process().state() != QProcess::NotRunning) {
            window = start.get();
            continue;
        }
        QCOMPARE(start->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(start->process().exitCode(), 0);
        QCOMPARE(start->importLines(), QStringList());
    }
    QVERIFY2(window->waitForImportLine(QStringLiteral("File Number: 4")),
             qPrintable(window->importLines().join(QLatin1Char('\n'))));
    QStringList named;
    for (const QString& line : window->importLines()) {
        if (line.startsWith(QLatin1Char('"')))
            named << line;
    }
    named.sort();
    QStringList expected;
    for (const QString& folder : folders)
        expected << QLatin1Char('"') + path(folder) + QLatin1Char('"');
    expected.sort();
    QCOMPARE(named, expected);
}

void TstLaunch::windowKilledIsReplaced()
{
    makeFiles({QStringLiteral("一/a.txt"), QStringLiteral("二/b.txt"), QStringLiteral("三/c.txt")});
    auto gone = std::make_unique<ProgramStart>(m_root, QStringList{QStringLiteral("一")});
    QVERIFY(gone->waitForImportLine(QStringLiteral("File Number: 1")));
    // Killed, it cannot take its socket away (on Unix the socket's file stays behind).
    gone.reset();

    ProgramStart window(m_root, {QStringLiteral("二")});
    QVERIFY2(window.waitForImportLine(QStringLiteral("File Number: 1")),
             "a start found no window and did not open one");
    QCOMPARE(window.importLines().first(), QLatin1Char('"') + path(QStringLiteral("二")) + QLatin1Char('"'));
    ProgramStart later(m_root, {QStringLiteral("三")});
    QVERIFY(later.endsHandingOver());
    QVERIFY(window.waitForImportLine(QStringLiteral("File Number: 2")));
}

void TstLaunch::shareTemporaryFolder() const
{
#ifdef Q_OS_UNIX
    QVERIFY(setMode(m_root, 0755));
    QVERIFY(setMode(QDir::tempPath(), 01777));
#endif
}

void TstLaunch::handoverFolder_data()
{
    // What is found in the runtime folder's place, and in that of the folder of the user's own in the
    // temporary folder: nothing, a folder of the user's own only he may enter, one others may enter, a link
    // to one of the user's own, another user's.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("ownInTemporary");
    QTest::addColumn<QString>("expected"); // which of the two the starts meet in, or none
    QTest::newRow("runtime folder of the user's own")
        << QStringLiteral("private") << QStringLiteral("nothing") << QStringLiteral("runtime");
    QTest::newRow("no runtime folder: one made in the temporary folder")
        << QStringLiteral("nothing") << QStringLiteral("nothing") << QStringLiteral("own");
    QTest::newRow("runtime folder that others may enter")
        << QStringLiteral("open") << QStringLiteral("nothing") << QStringLiteral("own");
    QTest::newRow("runtime folder a link")
        << QStringLiteral("link") << QStringLiteral("nothing") << QStringLiteral("own");
    QTest::newRow("runtime folder of another user")
        << QStringLiteral("another user's") << QStringLiteral("nothing") << QStringLiteral("own");
    QTest::newRow("folder in the temporary folder already there")
        << QStringLiteral("nothing") << QStringLiteral("private") << QStringLiteral("own");
    QTest::newRow("folder in the temporary folder that others may enter")
        << QStringLiteral("nothing") << QStringLiteral("open") << QStringLiteral("none");
    QTest::newRow("folder in the temporary folder a link")
        << QStringLiteral("nothing") << QStringLiteral("link") << QStringLiteral("none");
    QTest::newRow("folder in the temporary folder made by another user")
        << QStringLiteral("nothing") << QStringLiteral("another user's") << QStringLiteral("none");
}

void TstLaunch::handoverFolder()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, runtime);
    QFETCH(QString, ownInTemporary);
    QFETCH(QString, expected);
    if ((runtime == QLatin1String("another user's") || ownInTemporary == QLatin1String("another user's")) &&
        geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    shareTemporaryFolder();
    // A private folder of the user's own for a link to lead to.
    const QString target = path(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(setMode(target, 0700));
    const auto place = [&](const QString& folder, const QString& kind) {
        if (kind == QLatin1String("nothing"))
            return true;
        if (kind == QLatin1String("link"))
            return QFile::link(target, folder);
        const mode_t mode = kind == QLatin1String("open") ? 0755 : 0700;
        return QDir().mkdir(folder) && setMode(folder, mode) &&
               (kind != QLatin1String("another user's") || giveToOtherUser(folder));
    };
    const QString runtimeFolder = path(QStringLiteral("run"));
    const QString ownFolder =
        QDir::tempPath() + QStringLiteral("/darvio-replace-") + QString::number(geteuid());
    QVERIFY(place(runtimeFolder, runtime));
    QVERIFY(place(ownFolder, ownInTemporary));
    if (runtime != QLatin1String("nothing"))
        qputenv(runtimeFolderVariable, QFile::encodeName(runtimeFolder));

    QString reason;
    const QString folder = HandoverFolder::ofUser(&reason);
    const QString expectedFolder = expected == QLatin1String("runtime") ? runtimeFolder
                                   : expected == QLatin1String("own")   ? ownFolder
                                                                        : QString();
    QVERIFY2(folder == expectedFolder, qPrintable(folder + QStringLiteral(" | ") + reason));
    if (folder.isEmpty()) {
        QVERIFY2(!reason.isEmpty(), "no reason given");
        // Without a folder the starts do not meet: each opens a window of its own.
        QCOMPARE(PathHandover().start({QStringLiteral("/a.txt")}), PathHandover::Role::Alone);
        return;
    }
    struct stat status = {};
    QVERIFY(lstat(QFile::encodeName(folder).constData(), &status) == 0);
    QVERIFY(S_ISDIR(status.st_mode));
    QCOMPARE(status.st_uid, geteuid());
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
    if (expected == QLatin1String("runtime"))
        QVERIFY2(!QFileInfo::exists(ownFolder), "a folder made in the temporary folder all the same");
#else
    QSKIP("the runtime folder and folder modes are Unix's; Windows keeps the lock in the user's temporary "
          "folder");
#endif
}

void TstLaunch::otherUsersListenerAtTheNameGetsNothing()
{
#ifdef Q_OS_UNIX
    const QString unavailable = noOtherUser();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    // In the temporary folder that all users share, another user listens at the name every user can work out
    // from the folder and the home folder, before the user's window starts.
    shareTemporaryFolder();
    OtherUsersPeer listener;
    QString reason;
    QVERIFY2(listener.listen(QDir::temp().filePath(PathHandover::userServerName()), &reason),
             qPrintable(reason));
    makeFiles({QStringLiteral("一/a.txt"), QStringLiteral("二/b.txt")});

    ProgramStart window(m_root, {QStringLiteral("一")});
    QVERIFY2(window.waitForImportLine(QStringLiteral("File Number: 1")),
             "the start handed its paths to another user's program and opened no window");
    // Later starts still find the user's own window.
    ProgramStart later(m_root, {QStringLiteral("二")});
    QVERIFY(later.endsHandingOver());
    QVERIFY(window.waitForImportLine(QStringLiteral("File Number: 2")));
    QCOMPARE(listener.piecesRead(), QStringList());
#else
    QSKIP("another user is made with setpriv");
#endif
}

void TstLaunch::listenerOfAnotherUserRefused()
{
#ifdef Q_OS_UNIX
    const QString unavailable = noOtherUser();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    // Wherever the socket is: another user listens at the very name a start connects to.
    shareTemporaryFolder();
    const QString name = uniqueServerName();
    OtherUsersPeer listener;
    QString reason;
    QVERIFY2(listener.listen(PathHandover(QDir::tempPath(), name).serverName(), &reason), qPrintable(reason));

    PathHandover::Role role = PathHandover::Role::HandedOver;
    QVERIFY(
        runBeside([&] { role = PathHandover(QDir::tempPath(), name).start({QStringLiteral("/私密.txt")}); }));
    QVERIFY2(role != PathHandover::Role::HandedOver, "the paths went to another user's program");
    QCOMPARE(listener.piecesRead(), QStringList());
#else
    QSKIP("another user is made with setpriv");
#endif
}

void TstLaunch::clientOfAnotherUserRefused()
{
#ifdef Q_OS_UNIX
    const QString unavailable = noOtherUser();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    shareTemporaryFolder();
    PathHandover receiver(QDir::tempPath(), uniqueServerName());
    QCOMPARE(receiver.start({}), PathHandover::Role::Receiver);
    receiver.finishElection();
    QSignalSpy received(&receiver, &PathHandover::pathsReceived);
    // As if the socket's mode did not keep the other user out (some systems ignore it; on Windows another
    // user who made the pipe first decides who may open it).
    QVERIFY(setMode(receiver.serverName(), 0777));

    OtherUsersPeer sender;
    sender.send(receiver.serverName(), {QStringLiteral("/etc/shadow")});
    QTRY_VERIFY_WITH_TIMEOUT(sender.process().state() == QProcess::NotRunning, 60000);
    QCOMPARE(sender.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(sender.process().exitCode() != 2, "the other user could not connect: the test proved nothing");
    QVERIFY2(sender.process().exitCode() == 1, "the window answered another user's paths");
    QCOMPARE(received.count(), 0);
#else
    QSKIP("another user is made with setpriv");
#endif
}

void TstLaunch::otherUsersLockFileMakesNoStartWait()
{
#ifdef Q_OS_UNIX
    // A lock file of the election, fresh, where anyone could work it out: a QLockFile that is not stale holds
    // a start up to 30 s, and one that is another user's the start cannot remove.
    shareTemporaryFolder();
    const QString planted = QDir::temp().filePath(PathHandover::userServerName() + QStringLiteral(".lock"));
    QFile lock(planted);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    if (geteuid() == 0)
        QVERIFY(giveToOtherUser(planted));

    PathHandover::Role role = PathHandover::Role::HandedOver;
    QVERIFY2(runBeside([&] { role = PathHandover().start({QStringLiteral("/a.txt")}); }, 15000),
             "a start waited for a lock file another user could make");
    QCOMPARE(role, PathHandover::Role::Receiver);
#else
    QSKIP("on Windows the lock file is in the user's temporary folder, under his profile");
#endif
}

QTEST_MAIN(TstLaunch)
#include "tst_launch.moc"
