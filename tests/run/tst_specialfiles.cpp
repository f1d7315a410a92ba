/*
 * Runs a ReplaceRun over two ordinary files with one special path between them, and checks that
 * the special path fails with the expected reason while its neighbours are rewritten. Each data
 * row gives a kind, a name and a reason. The test makes the object, or skips the row if it can't,
 * then passes the same three jobs to runToEnd twice, first dry and then for real. SpecialFiles
 * creates the objects, checks them afterwards and frees a reader stuck on a pipe.
 */
#include "filebytes.h"
#include "replacerun.h"
#include "specialfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

Q_DECLARE_METATYPE(SpecialFiles::Kind)
Q_DECLARE_METATYPE(QVector<ReplaceRun::Failure>)

// What is not a regular file, listed as a file: a run refuses it with a reason that names it, waits for
// nothing, and leaves it what it was; the files around it are done as usual.
class TestSpecialFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refusedAndLeftAsItWas_data();
    void refusedAndLeftAsItWas();

private:
    // Runs the jobs to their end, at most waitMs; returns every file's report by path. A run still going then
    // is released from any pipe among the jobs so that the test can end, and fails the test.
    QHash<QString, FileReport> runToEnd(const QVector<ReplaceJob>& jobs, bool dryRun, int waitMs = 10000);
    QString write(const QString& name, const QByteArray& bytes);

    // Replaced by init() before each data row; the old folder is deleted with its contents, so
    // names such as before.txt can be reused.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSpecialFiles::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); // every rewritten text
}

void TestSpecialFiles::init()
{
    // Makes the type known to Qt's run-time lookup, which QSignalSpy and queued connections use
    // for signal arguments.
    qRegisterMetaType<QVector<ReplaceRun::Failure>>();
    m_dir.reset(new QTemporaryDir);
    QVERIFY2(m_dir->isValid(), "temporary folder");
}

QString TestSpecialFiles::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    // qFail records the failure but does not leave the calling test, so the path is returned
    // either way.
    if (!writeBytes(path, bytes))
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
    return path;
}

QHash<QString, FileReport> TestSpecialFiles::runToEnd(const QVector<ReplaceJob>& jobs, bool dryRun,
                                                      int waitMs)
{
    ReplaceRun run;
    QHash<QString, FileReport> reports;
    // Keyed by path: a second report for the same file would replace the first rather than raise
    // the count.
    connect(&run, &ReplaceRun::fileReported,
            [&](const FileReport& report) { reports.insert(report.filePath, report); });
    // The spy must exist before start(), or an early finish would be missed. wait() only notices a
    // new emission, hence the isEmpty() check first.
    QSignalSpy finished(&run, &ReplaceRun::finished);
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    options.dryRun = dryRun;
    run.start(jobs, options);
    if (finished.isEmpty() && !finished.wait(waitMs)) {
        for (const ReplaceJob& job : jobs)
            SpecialFiles::release(job.filePath);
        // The second wait gives the released run time to finish; the test fails even if it now
        // does.
        finished.wait(waitMs);
        QTest::qFail("the run did not end: a worker waited", __FILE__, __LINE__);
    }
    return reports;
}

void TestSpecialFiles::refusedAndLeftAsItWas_data()
{
    using SpecialFiles::Kind;
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name"); // in the test's folder, or the system's path
    QTest::addColumn<QString>("reason");
    const QString pipe = QStringLiteral("不是普通文件（命名管道）");
    const QString device = QStringLiteral("不是普通文件（字符设备）");
    QTest::newRow("named pipe") << Kind::Pipe << QStringLiteral("p.txt") << pipe;
    QTest::newRow("link to a named pipe") << Kind::LinkToPipe << QStringLiteral("l.txt") << pipe;
    QTest::newRow("device node") << Kind::CharacterDevice << QStringLiteral("n.txt") << device;
    QTest::newRow("endless device node") << Kind::ZeroDevice << QStringLiteral("z.txt") << device;
    QTest::newRow("socket") << Kind::Socket << QStringLiteral("s.txt")
                            << QStringLiteral("不是普通文件（套接字）");
    QTest::newRow("folder") << Kind::Folder << QStringLiteral("d.txt")
                            << QStringLiteral("不是普通文件（目录）");
    QTest::newRow("/dev/null") << Kind::System << QStringLiteral("/dev/null") << device;
    QTest::newRow("/dev/zero") << Kind::System << QStringLiteral("/dev/zero") << device;
    // The kernel presents this as a regular file of size 0 that still yields text when read, so a
    // check of the file type alone does not catch it, and its reason differs from the other rows.
    QTest::newRow("/proc/self/status") << Kind::System << QStringLiteral("/proc/self/status")
                                       << QStringLiteral("不是普通文件（读出的内容与其大小不符）");
}

void TestSpecialFiles::refusedAndLeftAsItWas()
{
    QFETCH(SpecialFiles::Kind, kind);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path = kind == SpecialFiles::Kind::System ? name : m_dir->filePath(name);
    // Some kinds depend on the machine: without root, for example, both device node rows are
    // skipped, not failed.
    const QString notMade = SpecialFiles::make(kind, path);
    if (!notMade.isEmpty())
        QSKIP(qPrintable(notMade));
    const QString before = write(QStringLiteral("before.txt"), "a");
    const QString after = write(QStringLiteral("after.txt"), "a");
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("b")}};
    // Only the /proc row's reason contains the word for size, so that row expects size-mismatch
    // and the others not-regular.
    const QString key = reason.contains(QStringLiteral("大小")) ? QStringLiteral("size-mismatch")
                                                                : QStringLiteral("not-regular");

    // A dry run says what the run then does.
    for (const bool dryRun : {true, false}) {
        QElapsedTimer clock;
        clock.start();
        const QHash<QString, FileReport> reports =
            runToEnd({{before, rules}, {path, rules}, {after, rules}}, dryRun);
        // Stricter than runToEnd's 10000 ms limit: a run that ends by itself after 6 seconds still
        // fails here.
        QVERIFY2(clock.elapsed() < 5000, "the run waited for the special file");
        QCOMPARE(reports.size(), 3);
        const FileReport special = reports.value(path);
        QCOMPARE(int(special.status), int(FileReport::Status::Failed));
        QCOMPARE(special.failure.text(), reason);
        QCOMPARE(special.failure.key(), key);
        QCOMPARE(int(reports.value(before).status), int(FileReport::Status::Rewritten));
        QCOMPARE(int(reports.value(after).status), int(FileReport::Status::Rewritten));
        QVERIFY2(SpecialFiles::isStill(kind, path), "it is still what it was, not a regular file");
        // The dry pass must come first: it leaves "a" on disk for the real pass to turn into "b".
        QCOMPARE(readBytes(before), dryRun ? QByteArray("a") : QByteArray("b"));
    }
    // QDir::System is needed to list pipes, sockets and devices, and Hidden to list dot files.
    // Only the test's own folder is searched, not /dev or /proc.
    const QStringList temporary =
        QDir(m_dir->path())
            .entryList({QStringLiteral("*.darvio-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    QVERIFY2(temporary.isEmpty(), qPrintable(temporary.join(QLatin1Char(' '))));
}

// Supplies a main() with a QCoreApplication, whose event loop QSignalSpy::wait() needs, and no
// GUI.
QTEST_GUILESS_MAIN(TestSpecialFiles)
#include "tst_specialfiles.moc"
