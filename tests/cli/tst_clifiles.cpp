/*
 * Runs the darvio executable on files prepared in a temporary folder, then judges it by its exit
 * code, its console text and the bytes left on disk. The data slots supply rows of names and
 * expected texts; each test builds its files, calls run() and compares the Finished it gets back.
 * The files must exist before run(), since darvio is started in that folder and finds relative
 * names there. A test skips itself where the system cannot make the special file or hard link it
 * needs.
 */
#include "darvioprocess.h"
#include "filebytes.h"
#include "specialfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <system_error>

// Lets the enum travel in a QVariant, which addColumn and QFETCH need for the "kind" column.
Q_DECLARE_METATYPE(SpecialFiles::Kind)

// darvio as a process on what is not a plain file: things that are no regular file, and one file under
// several names.
class TestCliFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row, so no row sees the files
    // of another.
    void init();
    // Qt Test pairs a test with its table by name: the _data slot must keep the test's name plus
    // that suffix.
    void specialFileRefused_data();
    void specialFileRefused();
    void oneFileUnderTwoNames_data();
    void oneFileUnderTwoNames();
    void otherNamesNotNotedWhenQuiet();
    void gridNamingOneFileTwice();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) { return writeFixture(path(name), bytes); }
    // darvio with arguments, given at most waitMs; a darvio still running then waits on a pipe among
    // pipes, which are given a byte so that it ends.
    Finished run(const QStringList& arguments, const QStringList& pipes = {}, int waitMs = 15000);

    // Held by pointer because a QTemporaryDir cannot be assigned; replacing it deletes the
    // previous folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCliFiles::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY2(m_dir->isValid(), "temporary folder");
}

Finished TestCliFiles::run(const QStringList& arguments, const QStringList& pipes, int waitMs)
{
    QProcess process;
    // Names such as r.json, g.csv and docs/x.txt are passed as they are and resolve against this
    // folder.
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(DARVIO_CLI), arguments);
    Finished finished;
    // False on a timeout, and also when the process could not be started.
    if (!process.waitForFinished(waitMs)) {
        for (const QString& pipe : pipes)
            SpecialFiles::release(pipe);
        // Even a darvio that ends after the release counts as not finished: exitCode stays -1,
        // which none of the tests accept. The wait after kill() lets the process end before
        // QProcess is destroyed.
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
        finished.err = QStringLiteral("darvio did not finish");
        return finished;
    }
    // exitCode() means nothing after a crash, so a crash is told apart as -1.
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = consoleText(process.readAllStandardOutput());
    finished.err = consoleText(process.readAllStandardError());
    return finished;
}

void TestCliFiles::specialFileRefused_data()
{
    using SpecialFiles::Kind;
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name"); // in the test's folder, or the system's path
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("key");
    const QString pipe = QStringLiteral("不是普通文件（命名管道）");
    const QString device = QStringLiteral("不是普通文件（字符设备）");
    const QString notRegular = QStringLiteral("not-regular");
    QTest::newRow("named pipe") << Kind::Pipe << QStringLiteral("p.txt") << pipe << notRegular;
    // The link is expected to fail with the pipe's own reason: what counts is the thing it leads
    // to, not the link.
    QTest::newRow("link to a named pipe")
        << Kind::LinkToPipe << QStringLiteral("l.txt") << pipe << notRegular;
    QTest::newRow("device node") << Kind::CharacterDevice << QStringLiteral("n") << device << notRegular;
    QTest::newRow("endless device node") << Kind::ZeroDevice << QStringLiteral("z") << device << notRegular;
    QTest::newRow("socket") << Kind::Socket << QStringLiteral("s.txt")
                            << QStringLiteral("不是普通文件（套接字）") << notRegular;
    QTest::newRow("/dev/null") << Kind::System << QStringLiteral("/dev/null") << device << notRegular;
    // Reading this never comes to an end, so a darvio that read it through would hang rather than
    // fail.
    QTest::newRow("/dev/zero") << Kind::System << QStringLiteral("/dev/zero") << device << notRegular;
    // The system shows this as a regular file of size 0, yet reading it gives text. Its type alone
    // does not give it away, hence the separate reason and key.
    QTest::newRow("/proc/self/status")
        << Kind::System << QStringLiteral("/proc/self/status")
        << QStringLiteral("不是普通文件（读出的内容与其大小不符）") << QStringLiteral("size-mismatch");
}

// Listed between two text files: the run ends, says why the special file was not done, and a dry run says
// the same before.
void TestCliFiles::specialFileRefused()
{
    QFETCH(SpecialFiles::Kind, kind);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(QString, key);
    // A system path is used as it stands, because QTemporaryDir::filePath takes only relative
    // names.
    const QString special = kind == SpecialFiles::Kind::System ? name : path(name);
    const QString notMade = SpecialFiles::make(kind, special);
    if (!notMade.isEmpty())
        QSKIP(qPrintable(notMade));
    const QString before = write(QStringLiteral("before.txt"), "a");
    const QString after = write(QStringLiteral("after.txt"), "a");
    const QStringList arguments{QStringLiteral("-e"),
                                QStringLiteral("a"),
                                QStringLiteral("b"),
                                QStringLiteral("--report"),
                                QStringLiteral("r.json"),
                                before,
                                special,
                                after};

    // One limit of 10 seconds covers both runs. It catches a delay too short to reach the 15
    // seconds that run() allows for each.
    QElapsedTimer clock;
    clock.start();
    // The dry run goes first, while both text files still hold "a" and there is something left to
    // rewrite.
    const Finished dry = run(QStringList{QStringLiteral("-n")} + arguments, {special});
    QCOMPARE(dry.exitCode, 1);
    QVERIFY2(dry.out.contains(QStringLiteral("would fail    ") + special + QStringLiteral(": ") + reason),
             qPrintable(dry.out));
    QVERIFY2(!dry.out.contains(QStringLiteral("would rewrite ") + special), qPrintable(dry.out));

    const Finished done = run(arguments, {special});
    QVERIFY2(clock.elapsed() < 10000, "darvio waited for the special file");
    QCOMPARE(done.exitCode, 1);
    // The line breaks and indent around the text pin a whole line of the list, so a longer reason
    // would not match.
    QVERIFY2(done.out.contains(QStringLiteral("\n  ") + special + QStringLiteral(": ") + reason +
                               QLatin1Char('\n')),
             qPrintable(done.out));
    // Replacing by renaming a new file over the name would have turned a pipe or device into a
    // regular file.
    QVERIFY2(SpecialFiles::isStill(kind, special), "it is still what it was, not a regular file");
    QCOMPARE(readBytes(before), QByteArray("b"));
    QCOMPARE(readBytes(after), QByteArray("b"));
    const QJsonArray files = QJsonDocument::fromJson(readBytes(path(QStringLiteral("r.json"))))
                                 .object()[QStringLiteral("files")]
                                 .toArray();
    // A missing or unparsable report gives an empty array, so this stops the test before files[1]
    // is used.
    QCOMPARE(files.size(), 3);
    // Entries are expected in the order of the arguments: before, special, after.
    const QJsonObject report = files[1].toObject();
    QCOMPARE(report[QStringLiteral("path")].toString(), special);
    QCOMPARE(report[QStringLiteral("status")].toString(), QStringLiteral("failed"));
    QCOMPARE(report[QStringLiteral("reason")].toString(), reason);
    QCOMPARE(report[QStringLiteral("reason_key")].toString(), key);
}

void TestCliFiles::oneFileUnderTwoNames_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("leftOut"); // the name that is not taken
    QTest::newRow("both names given")
        << QStringList{QStringLiteral("docs/x.txt"), QStringLiteral("docs/y.txt")}
        << QStringLiteral("docs/y.txt");
    // The argument order decides which name is kept, not the alphabet: y.txt comes first here, so
    // x.txt is left out.
    QTest::newRow("the second name first")
        << QStringList{QStringLiteral("docs/y.txt"), QStringLiteral("docs/x.txt")}
        << QStringLiteral("docs/x.txt");
    QTest::newRow("the folder holding both")
        << QStringList{QStringLiteral("docs")} << QStringLiteral("docs/y.txt");
    // The name given outright is kept over the one found by searching the folder, though x.txt
    // sorts before it.
    QTest::newRow("one name, and the folder")
        << QStringList{QStringLiteral("docs/y.txt"), QStringLiteral("-r"), QStringLiteral(".")}
        << QStringLiteral("./docs/x.txt");
}

// A hard link is the same file: rewritten once, so "x" -> "xx" gives "xx", not "xxxx"; the name left out is
// said.
void TestCliFiles::oneFileUnderTwoNames()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, leftOut);
    const QString x = write(QStringLiteral("docs/x.txt"), "x");
    if (!makeHardLink(x, path(QStringLiteral("docs/y.txt"))))
        QSKIP("no hard links here");
    const Finished done =
        run(QStringList{QStringLiteral("-e"), QStringLiteral("x"), QStringLiteral("xx")} + arguments);
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QCOMPARE(readBytes(x), QByteArray("xx"));
    // The name left out appears in none of the three counts: two names, but 1 file and 0
    // unchanged.
    QVERIFY2(done.out.startsWith(QStringLiteral("1 file rewritten, 0 unchanged, 0 failed")),
             qPrintable(done.out));
    QVERIFY2(done.out.contains(QStringLiteral("\"x\" -> \"xx\": 1\n")), qPrintable(done.out));
    // cleanPath turns the "./docs/x.txt" of the last row into "docs/x.txt" under the folder, the
    // form expected in the message.
    QVERIFY2(done.err.startsWith(QStringLiteral("darvio: ") + QDir::cleanPath(path(leftOut)) +
                                 QStringLiteral(" is the same file as ")),
             qPrintable(done.err));
}

// With -q the second name is still left out, so "x" becomes "xx" once, but nothing about it
// reaches standard error.
void TestCliFiles::otherNamesNotNotedWhenQuiet()
{
    const QString x = write(QStringLiteral("x.txt"), "x");
    if (!makeHardLink(x, path(QStringLiteral("y.txt"))))
        QSKIP("no hard links here");
    const Finished done = run({QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("x"),
                               QStringLiteral("xx"), QStringLiteral("x.txt"), QStringLiteral("y.txt")});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QCOMPARE(readBytes(x), QByteArray("xx"));
    QCOMPARE(done.err, QString());
}

// Two columns of one file would give it two sets of replacements: the grid is refused, nothing written.
void TestCliFiles::gridNamingOneFileTwice()
{
    const QString x = write(QStringLiteral("x.txt"), "k");
    if (!makeHardLink(x, path(QStringLiteral("y.txt"))))
        QSKIP("no hard links here");
    // The row asks for k -> 1 in x.txt and k -> 2 in y.txt, which are one file, so no single
    // result could satisfy both.
    write(QStringLiteral("g.csv"), "关键字,x.txt,y.txt\nk,1,2\n");
    const Finished done = run({QStringLiteral("--grid"), QStringLiteral("g.csv")});
    // Refusing the whole grid gives 2, unlike the 1 expected when a single file in a run fails.
    QCOMPARE(done.exitCode, 2);
    // The header spells y.txt only once; "twice" counts the file behind the names, not the
    // spelling.
    QVERIFY2(done.err.contains(QStringLiteral("the header names the file y.txt twice")),
             qPrintable(done.err));
    QCOMPARE(readBytes(x), QByteArray("k"));
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestCliFiles)
#include "tst_clifiles.moc"
