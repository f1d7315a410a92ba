/*
 * Runs the worker thread Rep on real files in temporary folders and checks both what it reports
 * and what is on disk afterwards. A typical test writes bytes, sets the locale codec, calls
 * runWorker() with a list of rules, then compares the counts, the reason and the file. Other tests
 * bring about failures (missing or locked files, a size limit, undecodable text) or drive Rep
 * directly to check its threading and lifetime. The locale codec and the logging rules belong to
 * the whole process, so cleanup() puts them back after each test.
 */
#include "filebytes.h"
#include "rep.h"
#include "workerreport.h"
#include "writelock.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// Lets these types travel through the QVariant-based test tables; addColumn() and QFETCH need it.
Q_DECLARE_METATYPE(RuleList)
Q_DECLARE_METATYPE(QFileDevice::Permissions)

namespace {

// The codec name must be known to this Qt, as the pointer is used unchecked; initTestCase() makes
// sure of GBK before any test runs.
QByteArray encoded(const char* codec, const char* utf8)
{
    return QTextCodec::codecForName(codec)->fromUnicode(QString::fromUtf8(utf8));
}

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

bool makeHardLink(const QString& existing, const QString& link)
{
    // With an error code passed in, a file system without hard links gives false here instead of
    // an exception.
    std::error_code code;
    std::filesystem::create_hard_link(std::filesystem::u8path(existing.toStdString()),
                                      std::filesystem::u8path(link.toStdString()), code);
    return !code;
}

#ifdef Q_OS_UNIX
// Writes of this process stop at the given file size, as on a full disk: the write fails part-way.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // By default SIGXFSZ ends the process. Ignoring it, before the limit is set, makes a write
        // past the limit fail with an error that the worker can report.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Only the soft limit is lowered. The hard limit stays, since without privileges a process
        // could not raise it again and the destructor could not restore the old state.
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes first: with the old handler back while the limit still held, a write past
        // it could end the process.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool isActive() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};
#endif

} // namespace

class TestRep : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void rewrites_data();
    void rewrites();
    void refuses_data();
    void refuses();
    void missingFileIsReportedNotCreated_data();
    void missingFileIsReportedNotCreated();
    void unwritableFileIsReported();
    void folderWithoutRoomForTemporaryFileIsWrittenInPlace();
    void writeFailingPartWayKeepsOldContent();
    void permissionsKept_data();
    void permissionsKept();
    void symbolicLinkStaysLink();
    void hardLinksAllSeeNewContent();
    void hardLinkWriteFailingPartWayRestoresOldContent();
    void encodingIsTakenAtCreation();
    void manyWorkersAtOnce();
    void workerDeletedOnItsReport();
    void unstartedWorkerLeavesNothingBehind();
    void rewrittenTextIsLogged();
    void disabledDebugLogGetsNothing();

private:
    // The codec in force before the first test, which cleanup() restores. It belongs to Qt and is
    // not deleted here.
    QTextCodec* m_localeCodec = nullptr;
};

void TestRep::initTestCase()
{
    // A failure here makes Qt Test skip all the other tests, so none of them meets a null codec
    // for GBK.
    QVERIFY2(QTextCodec::codecForName("GBK"), "this Qt has no GBK codec");
    m_localeCodec = QTextCodec::codecForLocale();
}

void TestRep::cleanup()
{
    // Runs after each row, a failed or skipped one included, so tests may change the codec or the
    // filter rules and return early without restoring them.
    QTextCodec::setCodecForLocale(m_localeCodec);
    QLoggingCategory::setFilterRules(QString());
}

void TestRep::rewrites_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<QByteArray>("after");

    // The literal is split after the mark because a hex escape takes in all hex digits that
    // follow, and 'a' is one.
    QTest::newRow("no rules: crlf, no mark, lone cr dropped")
        << QByteArray("\xEF\xBB\xBF"
                      "a\nb\r\nc\rd\n")
        << QByteArray("UTF-8") << RuleList() << QByteArray("a\r\nb\r\ncd\r\n");
    QTest::newRow("nothing matched, still rewritten")
        << QByteArray("x\ny") << QByteArray("UTF-8") << RuleList{rule("zzz", "q")} << QByteArray("x\r\ny");
    // Each rule works on the result of the one before: "ab" becomes "bb", then "cc".
    QTest::newRow("chain") << QByteArray("ab") << QByteArray("UTF-8")
                           << RuleList{rule("a", "b"), rule("b", "c")} << QByteArray("cc");
    // The keyword has a bare line feed and still matches "\r\n", so rules see the text with its
    // carriage returns already taken out; the line end left over is written as "\r\n" again.
    QTest::newRow("keyword with line feed across crlf") << QByteArray("x\r\ny\r\n") << QByteArray("UTF-8")
                                                        << RuleList{rule("x\ny", "z")} << QByteArray("z\r\n");
    // An empty keyword is not skipped: it matches once in an empty text, which gives "x".
    QTest::newRow("empty file, empty keyword")
        << QByteArray() << QByteArray("UTF-8") << RuleList{rule("", "x")} << QByteArray("x");
    // A mark in the file decides how it is read, over the locale codec; the result is written in
    // the locale codec, without the mark.
    QTest::newRow("utf-8 with mark under gbk")
        << QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("你好\n").toUtf8() << QByteArray("GBK")
        << RuleList{rule("好", "们")} << encoded("GBK", "你们\r\n");
    QTest::newRow("gbk under gbk") << encoded("GBK", "你好\r\n世界") << QByteArray("GBK")
                                   << RuleList{rule("世界", "朋友")} << encoded("GBK", "你好\r\n朋友");
    // The length is given because the text holds zero bytes, at which the constructor would
    // otherwise stop.
    QTest::newRow("utf-16 with mark under utf-8")
        << QByteArray("\xFF\xFE"
                      "a\0\n\0",
                      6)
        << QByteArray("UTF-8") << RuleList{rule("a", "你")} << QString::fromUtf8("你\r\n").toUtf8();
}

void TestRep::rewrites()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, codec);
    QFETCH(RuleList, rules);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, before));
    // Must come before runWorker(), because a worker takes its codec when it is created; see
    // encodingIsTakenAtCreation().
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    const WorkerReport report = runWorker(path, rules);
    QCOMPARE(report.done, 1);
    QCOMPARE(report.failed, 0);
    QCOMPARE(readBytes(path), after);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
}

void TestRep::refuses_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<QString>("reason");

    const QString undecodable = QString::fromUtf8("编码不符");
    QTest::newRow("gbk under utf-8") << encoded("GBK", "你好\r\n") << QByteArray("UTF-8")
                                     << RuleList{rule("a", "b")} << undecodable;
    QTest::newRow("gbk under utf-8, empty keyword")
        << encoded("GBK", "你好") << QByteArray("UTF-8") << RuleList{rule("", "x")} << undecodable;
    // Each of the two characters takes three bytes, so four bytes end after the first byte of the
    // second one.
    QTest::newRow("utf-8 cut in a character")
        << QString::fromUtf8("你好").toUtf8().left(4) << QByteArray("UTF-8") << RuleList() << undecodable;
    // Most UTF-8 Chinese happens to form valid GBK pairs; this one leaves a byte over.
    QTest::newRow("utf-8 under gbk") << QString::fromUtf8("你好€").toUtf8() << QByteArray("GBK") << RuleList()
                                     << undecodable;
    // The rule would match the E, so unchanged bytes show that the file was refused and not merely
    // left without a match.
    QTest::newRow("binary") << QByteArray("\x7F"
                                          "ELF\x02\x01\x01\0\0\0",
                                          10)
                            << QByteArray("UTF-8") << RuleList{rule("E", "e")}
                            << QString::fromUtf8("不是文本文件");
    // The old text decodes well and the keyword matches; the trouble arises only when the new text
    // is turned back into GBK.
    QTest::newRow("replacement gbk lacks")
        << encoded("GBK", "你好") << QByteArray("GBK") << RuleList{rule("好", "😀")}
        << QString::fromUtf8("替换后含当前编码无法表示的字符");
}

void TestRep::refuses()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, codec);
    QFETCH(RuleList, rules);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, before));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    const WorkerReport report = runWorker(path, rules);
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    QCOMPARE(report.path, path);
    QCOMPARE(report.reason, reason);
    QCOMPARE(readBytes(path), before);
}

void TestRep::missingFileIsReportedNotCreated_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("linkTarget");

    QTest::newRow("file") << QStringLiteral("gone.txt") << QString();
    QTest::newRow("folder") << QStringLiteral("gone/a.txt") << QString();
    // Here the link itself exists but its target does not. QFileInfo::exists() follows links, so
    // it is false for the link until something creates the target.
    QTest::newRow("dangling link") << QStringLiteral("link.txt") << QStringLiteral("gone.txt");
}

void TestRep::missingFileIsReportedNotCreated()
{
    QFETCH(QString, name);
    QFETCH(QString, linkTarget);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!linkTarget.isEmpty() && !QFile::link(linkTarget, path))
        QSKIP("symbolic links cannot be made here");
    // An expected message that does not arrive fails the test, so it is announced only when debug
    // output is switched on.
    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        QTest::ignoreMessage(QtDebugMsg, "file_r  Can't open the file!");
    // With an empty keyword even an empty text would become "x", so a worker that took a missing
    // file for an empty one would have something to write.
    const WorkerReport report = runWorker(path, {rule("", "x")});
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    QCOMPARE(report.reason, QString::fromUtf8("文件不存在"));
    QVERIFY2(!QFileInfo::exists(path), "the worker created the missing file");
    QVERIFY2(!QFileInfo::exists(dir.filePath(QStringLiteral("gone.txt"))),
             "the worker created the link target");
}

void TestRep::unwritableFileIsReported()
{
    const QString base = WriteLock::lockableBase();
    if (base.isEmpty())
        QSKIP("no way to make a file unwritable for this user here (root, and no immutable attribute)");
    QTemporaryDir dir(base + QStringLiteral("/rep-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray before("old\r\ncontent\n");
    QVERIFY(writeBytes(path, before));
    // Declared after dir and so destroyed before it: the lock object is gone by the time
    // QTemporaryDir removes its files.
    const WriteLock lock(path);
    QVERIFY(lock.isLocked());

    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        QTest::ignoreMessage(QtDebugMsg, "file_r  Can't open the file!");
    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    QVERIFY2(report.reason.startsWith(QString::fromUtf8("无法打开")), qPrintable(report.reason));
    QCOMPARE(readBytes(path), before);
}

void TestRep::folderWithoutRoomForTemporaryFileIsWrittenInPlace()
{
    const QString base = WriteLock::lockableBase();
    if (base.isEmpty())
        QSKIP("no way to make a folder unwritable for this user here (root, and no immutable attribute)");
    QTemporaryDir dir(base + QStringLiteral("/rep-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/a.txt");
    QVERIFY(writeBytes(path, "old content, quite a bit longer than the new\n"));
    // Locks the folder and not the file: a.txt can still be written, but no second file can be
    // created beside it. The worker has to succeed all the same.
    const WriteLock lock(folder);
    QVERIFY(lock.isLocked());

    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QCOMPARE(report.failed, 0);
    QCOMPARE(report.done, 1);
    QCOMPARE(readBytes(path), QByteArray("new content, quite a bit longer than the new\r\n"));
}

void TestRep::writeFailingPartWayKeepsOldContent()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray before(1000, 'a');
    QVERIFY(writeBytes(path, before));
    const RuleList growing{{QStringLiteral("a"), QString(1000, QLatin1Char('b'))}}; // 1 MB, limit 64 KB

    WorkerReport report;
    {
        // The limit holds for the whole process, the output of the test included, so this scope
        // ends it before the results are compared. A failing QVERIFY returns through the
        // destructor as well.
        const FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isActive());
        report = runWorker(path, growing);
    }
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    // The reason must say that the old content is unchanged, not that it was restored: this file
    // has a single name, and a failed write must not have touched it. The hard link test below
    // expects the other wording.
    QVERIFY2(report.reason.contains(QString::fromUtf8("原内容未变")), qPrintable(report.reason));
    QCOMPARE(readBytes(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
#else
    QSKIP("a file size limit is set through POSIX calls");
#endif
}

void TestRep::permissionsKept_data()
{
    QTest::addColumn<QFileDevice::Permissions>("mode");

    using P = QFileDevice;
    // Nobody may write here, so users held to the file mode skip this row below, while root goes
    // on to rewrite the file.
    QTest::newRow("0444") << (P::ReadOwner | P::ReadGroup | P::ReadOther);
    QTest::newRow("0640") << (P::ReadOwner | P::WriteOwner | P::ReadGroup);
    QTest::newRow("0600") << (P::ReadOwner | P::WriteOwner);
    QTest::newRow("0755") << (P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::ExeGroup |
                              P::ReadOther | P::ExeOther);
    QTest::newRow("0666") << (P::ReadOwner | P::WriteOwner | P::ReadGroup | P::WriteGroup | P::ReadOther |
                              P::WriteOther);
}

void TestRep::permissionsKept()
{
    QFETCH(QFileDevice::Permissions, mode);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    QVERIFY(QFile::setPermissions(path, mode));
    // Makes sure the file system took the mode; otherwise the comparison at the end would prove
    // nothing.
    QCOMPARE(WriteLock::modeOf(path), mode);
    if (!WriteLock::canOpenForWriting(path))
        QSKIP("this user may not write the file at all; only root rewrites it");

    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QCOMPARE(report.done, 1);
    QCOMPARE(readBytes(path), QByteArray("new"));
    QCOMPARE(WriteLock::modeOf(path), mode);
}

void TestRep::symbolicLinkStaysLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/a.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    QVERIFY(writeBytes(target, "old\n"));
    // The relative target is resolved from the folder of the link, not from the current directory.
    if (!QFile::link(QStringLiteral("real/a.txt"), link))
        QSKIP("symbolic links cannot be made here");

    const WorkerReport report = runWorker(link, {rule("old", "new")});
    QCOMPARE(report.done, 1);
    QVERIFY2(QFileInfo(link).isSymLink(), "the link was replaced by a file");
    // symLinkTarget() gives an absolute path even for a relative link, hence the absolute path on
    // the other side.
    QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    QCOMPARE(readBytes(target), QByteArray("new\r\n"));
}

void TestRep::hardLinksAllSeeNewContent()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.txt"));
    const QString second = dir.filePath(QStringLiteral("b.txt"));
    QVERIFY(writeBytes(first, "old content\n"));
    // Both names now stand for one file. A worker that moved a new file over a.txt would leave
    // b.txt with the old content, so the new bytes must go into the existing file.
    QVERIFY2(makeHardLink(first, second), "no hard link could be made");

    const WorkerReport report = runWorker(first, {rule("old", "new")});
    QCOMPARE(report.done, 1);
    QCOMPARE(readBytes(first), QByteArray("new content\r\n"));
    QCOMPARE(readBytes(second), QByteArray("new content\r\n"));
}

void TestRep::hardLinkWriteFailingPartWayRestoresOldContent()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.txt"));
    const QString second = dir.filePath(QStringLiteral("b.txt"));
    const QByteArray before(1000, 'a');
    QVERIFY(writeBytes(first, before));
    QVERIFY2(makeHardLink(first, second), "no hard link could be made");
    // 1000 letters become 1,000,000 bytes, far over the limit of 65,536, while the 1000 old bytes
    // fit well below it and can be written back.
    const RuleList growing{{QStringLiteral("a"), QString(1000, QLatin1Char('b'))}};

    WorkerReport report;
    {
        const FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isActive());
        report = runWorker(first, growing);
    }
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    // Since the file is overwritten in place, part of the new text may already be in it when the
    // write fails. The worker must put the old bytes back and say so, and both names must show
    // them.
    QVERIFY2(report.reason.contains(QString::fromUtf8("原内容已恢复")), qPrintable(report.reason));
    QCOMPARE(readBytes(first), before);
    QCOMPARE(readBytes(second), before);
#else
    QSKIP("hard links are made through POSIX calls");
#endif
}

void TestRep::encodingIsTakenAtCreation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, encoded("GBK", "你好")));

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("GBK"));
    Rep worker(path, {rule("好", "们")});
    QSignalSpy doneSpy(&worker, &Rep::done);
    // Switched between creation and start: GBK bytes are refused under UTF-8, so a worker that
    // looked up the codec only when running would fail here.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    worker.start();
    worker.wait();
    // QSignalSpy is connected directly and records in the emitting thread, so after wait() the
    // signal is counted without an event loop.
    QCOMPARE(doneSpy.count(), 1);
    QCOMPARE(readBytes(path), encoded("GBK", "你们"));
}

// As a run starts them: all at once, sharing the codec, each with its own file and one report.
void TestRep::manyWorkersAtOnce()
{
    QTemporaryDir dir;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("GBK"));
    const int count = 64;
    std::vector<std::unique_ptr<Rep>> workers;
    // Atomic because the lambdas below have no receiver object and so run in whichever worker
    // thread emits.
    QAtomicInt done;
    QAtomicInt failed;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(i));
        // File i holds 200 + i copies, so the sizes all differ and text ending up in the wrong
        // file would be noticed.
        QVERIFY(writeBytes(path, encoded("GBK", "你好\n世界\n").repeated(200 + i)));
        workers.emplace_back(new Rep(path, {rule("世界", "朋友"), rule("\n", "。\n")}));
        connect(workers.back().get(), &Rep::done, [&done] { done.ref(); });
        connect(workers.back().get(), &Rep::failed, [&failed] { failed.ref(); });
    }
    // Starts only once all the workers exist, so that file preparation does not spread out the
    // starts.
    for (const auto& worker : workers)
        worker->start();
    for (const auto& worker : workers)
        worker->wait();
    QCOMPARE(done.loadRelaxed(), count);
    QCOMPARE(failed.loadRelaxed(), 0);
    for (int i = 0; i < count; ++i) {
        // The first rule turns 世界 into 朋友, the second puts 。 before each line feed, and writing
        // then widens the line feeds to "\r\n".
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("%1.txt").arg(i))),
                 encoded("GBK", "你好。\r\n朋友。\r\n").repeated(200 + i));
    }
}

// A run deletes each worker as soon as its report arrives, while its thread may still be winding down (held
// there a moment here, so the deletion surely comes first).
void TestRep::workerDeletedOnItsReport()
{
    QTemporaryDir dir;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const int count = 8;
    int reported = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(i));
        QVERIFY(writeBytes(path, "a"));
        auto* worker = new Rep(path, {rule("a", "b")});
        // finished() is emitted in the worker's own thread, and the direct connection makes the
        // sleep happen there, not in the main thread.
        connect(
            worker, &QThread::finished, worker, [] { QThread::msleep(50); }, Qt::DirectConnection);
        // With the test object as receiver, a signal from the worker thread is queued to the main
        // thread. The deletion therefore happens outside the worker's thread, and the plain int
        // needs no lock.
        connect(worker, &Rep::done, this, [worker, &reported] {
            delete worker;
            ++reported;
        });
        worker->start();
    }
    // Also runs the event loop, without which the queued reports would not be delivered.
    QTRY_COMPARE(reported, count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("%1.txt").arg(i))), QByteArray("b"));
}

// The worker's thread runs no event loop and brings its own stand-in dispatcher, which must not outlive a
// worker that was never started.
void TestRep::unstartedWorkerLeavesNothingBehind()
{
    auto worker = std::make_unique<Rep>(QStringLiteral("unused.txt"), RuleList());
    // A QPointer turns null when its object is deleted, so it can still be asked after the worker
    // is gone.
    const QPointer<QAbstractEventDispatcher> dispatcher = worker->eventDispatcher();
    QVERIFY2(dispatcher, "the worker brings its own dispatcher");
    worker.reset();
    QVERIFY2(dispatcher.isNull(), "the dispatcher of a worker that never ran was left behind");
}

void TestRep::rewrittenTextIsLogged()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    // Rules from the environment take precedence over those set here, so the result has to be
    // asked for.
    if (!QLoggingCategory::defaultCategory()->isDebugEnabled())
        QSKIP("the environment switches the debug log off");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "a\r\nb"));
    // The expected text is "a\r\nb" after the rule but before line ends are widened, hence a
    // single \n. The quotes and the escape come from how QDebug prints a QString. The test fails
    // if the message does not arrive.
    QTest::ignoreMessage(QtDebugMsg, "string:: \"A\\nb\"");
    QCOMPARE(runWorker(path, {rule("a", "A")}).done, 1);
}

namespace {
// Atomic because a message handler is called in the thread that logs, here possibly a worker.
QAtomicInt loggedMessages;
void countMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
    loggedMessages.ref();
}
} // namespace

void TestRep::disabledDebugLogGetsNothing()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "a\n"));
    loggedMessages.storeRelaxed(0);
    // Takes the place of Qt Test's own handler just for the two runs and is taken out before the
    // first comparison, so that only their messages are counted.
    const QtMessageHandler previous = qInstallMessageHandler(countMessage);
    const WorkerReport report = runWorker(path, {rule("a", "b")});
    // The missing file covers the path that logs "Can't open the file!" when debug output is on.
    const WorkerReport missing = runWorker(dir.filePath(QStringLiteral("gone.txt")), {});
    qInstallMessageHandler(previous);
    QCOMPARE(report.done, 1);
    QCOMPARE(missing.failed, 1);
    QCOMPARE(loggedMessages.loadRelaxed(), 0);
}

QTEST_GUILESS_MAIN(TestRep)
#include "tst_rep.moc"
