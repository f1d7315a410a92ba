/*
 * Tests the worker that applies a rule list to one file in its own thread and reports done or
 * failed once. Most tests write a file into a temporary folder, set the process-wide locale codec
 * where the encoding matters, run a worker to its end and compare its report, the bytes on disk
 * and often the folder's entries. Others start workers themselves to test their lifetime, or send
 * two files through a whole run. The codec and the logging rules are shared by the process, so
 * they are set before a worker is made and put back after each test.
 */
#include "filebytes.h"
#include "kernelacl.h"
#include "rep.h"
#include "workerreport.h"
#include "writelock.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include "replacerun.h"

#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

// QTest stores table columns as QVariant, so these two types must be known to the meta-type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(RuleList)
Q_DECLARE_METATYPE(QFileDevice::Permissions)

namespace {

// codecForName returns null for a codec this Qt lacks; initTestCase checks for GBK first, so the
// tables can call this without a check.
QByteArray encoded(const char* codec, const char* utf8)
{
    return QTextCodec::codecForName(codec)->fromUnicode(QString::fromUtf8(utf8));
}

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

#ifdef Q_OS_UNIX
// Writes of this process stop at the given file size, as on a full disk: the write fails part-way.
class FileSizeLimit
{
public:
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write returns an error instead, which is what the worker must handle. Only the
    // soft limit is lowered, so the destructor can raise it again without privileges.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // Tests check this first: if the limit was not set, the write would succeed and the test would
    // not reach the failure it is about.
    bool isActive() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};
#endif

#ifdef Q_OS_UNIX
// A QVERIFY returns from its function without a value, which cannot be done here, so a missing
// status ends the program. stat follows symbolic links, so the status is that of the target.
struct stat statusOf(const QString& path)
{
    struct stat status = {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        qFatal("no status for %s", qPrintable(path));
    return status;
}
#endif

bool appendTo(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Includes hidden and system files, so that leftover temporary files are seen, and sorts by name,
// so that the list can be compared with a fixed one.
QStringList entriesOf(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// Each slot ending in _data fills the table for the test of the same name, which then runs once
// for each row. Tests that need root, links or a certain file system skip where these are missing.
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
    void ownerGroupAndModeKept_data();
    void ownerGroupAndModeKept();
    void extendedAttributesKept();
    void changedBetweenReadAndReplacementIsLeftAlone_data();
    void changedBetweenReadAndReplacementIsLeftAlone();
    void fileBeyondTheSizeLimitIsLeftAloneInARun();
    void largeFileWithByteOrderMark_data();
    void largeFileWithByteOrderMark();
    void encodingIsTakenAtCreation();
    void manyWorkersAtOnce();
    void workerDeletedOnItsReport();
    void unstartedWorkerLeavesNothingBehind();
    void rewrittenTextIsLogged();
    void disabledDebugLogGetsNothing();

private:
    // The codec found at the start, not owned here; cleanup() sets it again after each test.
    QTextCodec* m_localeCodec = nullptr;
};

void TestRep::initTestCase()
{
    QVERIFY2(QTextCodec::codecForName("GBK"), "this Qt has no GBK codec");
    m_localeCodec = QTextCodec::codecForLocale();
}

// QTest calls this after each test and each row, also after a failure or a skip, so one test's
// codec or log filter cannot reach the next. An empty rule string clears the filter rules set by a
// test.
void TestRep::cleanup()
{
    QTextCodec::setCodecForLocale(m_localeCodec);
    QLoggingCategory::setFilterRules(QString());
}

void TestRep::rewrites_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<QByteArray>("after");

    // The literal is split after the mark because "a" is a hex digit and would be read as part of
    // the escape. The mark goes, each lone line feed becomes CRLF, and the lone CR between "c" and
    // "d" disappears.
    QTest::newRow("no rules: crlf, no mark, lone cr dropped")
        << QByteArray("\xEF\xBB\xBF"
                      "a\nb\r\nc\rd\n")
        << QByteArray("UTF-8") << RuleList() << QByteArray("a\r\nb\r\ncd\r\n");
    // No rule matches, yet the line ending still changes. The last line had no line ending and
    // gets none.
    QTest::newRow("nothing matched, still rewritten")
        << QByteArray("x\ny") << QByteArray("UTF-8") << RuleList{rule("zzz", "q")} << QByteArray("x\r\ny");
    // Rules run one after another over the whole text: "ab" becomes "bb" by the first and "cc" by
    // the second.
    QTest::newRow("chain") << QByteArray("ab") << QByteArray("UTF-8")
                           << RuleList{rule("a", "b"), rule("b", "c")} << QByteArray("cc");
    // Keywords are matched while line ends are single line feeds: "x\r\ny\r\n" is seen as
    // "x\ny\n", becomes "z\n" and is written as "z\r\n".
    QTest::newRow("keyword with line feed across crlf") << QByteArray("x\r\ny\r\n") << QByteArray("UTF-8")
                                                        << RuleList{rule("x\ny", "z")} << QByteArray("z\r\n");
    // An empty keyword matches even in empty text, so the replacement becomes the whole content.
    QTest::newRow("empty file, empty keyword")
        << QByteArray() << QByteArray("UTF-8") << RuleList{rule("", "x")} << QByteArray("x");
    // The byte-order mark outranks the locale codec for reading, but the result is written in the
    // locale codec, without a mark.
    QTest::newRow("utf-8 with mark under gbk")
        << QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("你好\n").toUtf8() << QByteArray("GBK")
        << RuleList{rule("好", "们")} << encoded("GBK", "你们\r\n");
    QTest::newRow("gbk under gbk") << encoded("GBK", "你好\r\n世界") << QByteArray("GBK")
                                   << RuleList{rule("世界", "朋友")} << encoded("GBK", "你好\r\n朋友");
    // The length of 6 is given because the text contains zero bytes, where a plain C string would
    // end: two bytes of mark and two for each of the two characters.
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
    // The worker takes the locale codec when it is created, so this has to come before runWorker.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    const WorkerReport report = runWorker(path, rules);
    QCOMPARE(report.done, 1);
    QCOMPARE(report.failed, 0);
    QCOMPARE(readBytes(path), after);
    // A replacement goes through a new file beside the old one; after success nothing but the file
    // itself may remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
}

// Each row holds content that must stay byte for byte as it is, with the reason the user is told.
// The rows cover failures while reading, while judging the content and while encoding the result.
void TestRep::refuses_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<QString>("reason");

    const QString undecodable = QString::fromUtf8("编码不符");
    QTest::newRow("gbk under utf-8") << encoded("GBK", "你好\r\n") << QByteArray("UTF-8")
                                     << RuleList{rule("a", "b")} << undecodable;
    // An empty keyword needs no match in the text, but the content must still decode before
    // anything is inserted.
    QTest::newRow("gbk under utf-8, empty keyword")
        << encoded("GBK", "你好") << QByteArray("UTF-8") << RuleList{rule("", "x")} << undecodable;
    // Two characters take 6 bytes in UTF-8; the first 4 hold one whole character and the first
    // byte of the next.
    QTest::newRow("utf-8 cut in a character")
        << QString::fromUtf8("你好").toUtf8().left(4) << QByteArray("UTF-8") << RuleList() << undecodable;
    // Most UTF-8 Chinese happens to form valid GBK pairs; this one leaves a byte over.
    QTest::newRow("utf-8 under gbk") << QString::fromUtf8("你好€").toUtf8() << QByteArray("GBK") << RuleList()
                                     << undecodable;
    // All ten bytes are below 0x80 and so are valid UTF-8: decoding alone would let them through,
    // and the rule would match the "E". The refusal has to come from the content being no text.
    // The length is given because of the zero bytes at the end.
    QTest::newRow("binary") << QByteArray("\x7F"
                                          "ELF\x02\x01\x01\0\0\0",
                                          10)
                            << QByteArray("UTF-8") << RuleList{rule("E", "e")}
                            << QString::fromUtf8("不是文本文件");
    // Reading and matching succeed here; the failure comes when the new text is encoded, as GBK
    // has no code for the emoji. The file must not have been touched by then.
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
    // The link target is relative, so it names a file in the link's own folder, which is where a
    // write through the link would create it.
    QTest::newRow("dangling link") << QStringLiteral("link.txt") << QStringLiteral("gone.txt");
}

void TestRep::missingFileIsReportedNotCreated()
{
    QFETCH(QString, name);
    QFETCH(QString, linkTarget);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // On Windows QFile::link makes a shell shortcut, a file of its own and no link for the system.
    if (!linkTarget.isEmpty() && !(QFile::link(linkTarget, path) && QFileInfo(path).isSymLink()))
        QSKIP("symbolic links cannot be made here");
    // ignoreMessage also fails the test if the message never comes, so it is announced only when
    // debug output is on.
    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        QTest::ignoreMessage(QtDebugMsg, "file_r  Can't open the file!");
    // An empty keyword turns empty text into "x", so a worker that took a missing file for an
    // empty one would have something to write and would create it.
    const WorkerReport report = runWorker(path, {rule("", "x")});
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    QCOMPARE(report.reason, QString::fromUtf8("文件不存在"));
    QVERIFY2(!QFileInfo::exists(path), "the worker created the missing file");
    // For the link row the first check follows the link too; this one looks for the target under
    // its own name.
    QVERIFY2(!QFileInfo::exists(dir.filePath(QStringLiteral("gone.txt"))),
             "the worker created the link target");
}

void TestRep::unwritableFileIsReported()
{
    // Root can write a file in spite of its mode bits, so the folder must be one where a lock
    // really holds; an empty result means there is none.
    const QString base = WriteLock::lockableBase();
    if (base.isEmpty())
        QSKIP("no way to make a file unwritable for this user here (root, and no immutable attribute)");
    QTemporaryDir dir(base + QStringLiteral("/rep-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray before("old\r\ncontent\n");
    QVERIFY(writeBytes(path, before));
    // Made after the content is written, which it would prevent, and declared after the temporary
    // folder, so it is destroyed before the folder is removed.
    const WriteLock lock(path);
    QVERIFY(lock.isLocked());

    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        QTest::ignoreMessage(QtDebugMsg, "file_r  Can't open the file!");
    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    // Only the start of the reason is fixed by the test; the rest is printed if the start differs.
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
    // The lock is on the folder, not on the file: no new file can be made beside a.txt, but a.txt
    // itself can still be opened for writing. That leaves writing in place as the way to succeed.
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
        // The limit holds for the whole process, including a test log written to a file, so the
        // block ends it before anything is compared. The worker tries to write 1,000,000 bytes and
        // is stopped at 65,536.
        const FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isActive());
        report = runWorker(path, growing);
    }
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    // This wording says the file was never touched, since the failed write went to another file.
    // The hard-link test below expects different words, as there the file itself was partly
    // overwritten.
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
    // A file nobody may write by its mode: a user other than root is skipped in the test, and for
    // root the new file must be read-only again.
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
#ifdef Q_OS_WIN
    if (WriteLock::modeOf(path) != mode)
        QSKIP("Windows keeps only whether a file is read-only");
#endif
    // Makes sure that the mode was really set before the run; otherwise the last comparison could
    // pass without testing anything.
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
    // The target is given relative to the link's folder, not to the current directory of the
    // process.
    if (!QFile::link(QStringLiteral("real/a.txt"), link) || !QFileInfo(link).isSymLink())
        QSKIP("symbolic links cannot be made here");

    const WorkerReport report = runWorker(link, {rule("old", "new")});
    QCOMPARE(report.done, 1);
    // Putting a new file in place under the link's own name would turn the link into a regular
    // file and leave the target with its old content.
    QVERIFY2(QFileInfo(link).isSymLink(), "the link was replaced by a file");
    QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    QCOMPARE(readBytes(target), QByteArray("new\r\n"));
}

// Putting a new file under one name would separate the two names and leave the other with the old
// content. The worker therefore has to write into the file they share, and both names are read to
// prove it.
void TestRep::hardLinksAllSeeNewContent()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.txt"));
    const QString second = dir.filePath(QStringLiteral("b.txt"));
    QVERIFY(writeBytes(first, "old content\n"));
    QVERIFY2(makeHardLink(first, second), "no hard link could be made");

    const WorkerReport report = runWorker(first, {rule("old", "new")});
    QCOMPARE(report.done, 1);
    QCOMPARE(readBytes(first), QByteArray("new content\r\n"));
    QCOMPARE(readBytes(second), QByteArray("new content\r\n"));
}

// With two names the file is overwritten directly, so the failed write has already destroyed old
// content when it stops at 64 KB. The old 1000 bytes fit under the limit, so they can be written
// back while it still holds.
void TestRep::hardLinkWriteFailingPartWayRestoresOldContent()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.txt"));
    const QString second = dir.filePath(QStringLiteral("b.txt"));
    const QByteArray before(1000, 'a');
    QVERIFY(writeBytes(first, before));
    QVERIFY2(makeHardLink(first, second), "no hard link could be made");
    const RuleList growing{{QStringLiteral("a"), QString(1000, QLatin1Char('b'))}};

    WorkerReport report;
    {
        const FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isActive());
        report = runWorker(first, growing);
    }
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    QVERIFY2(report.reason.contains(QString::fromUtf8("原内容已恢复")), qPrintable(report.reason));
    QCOMPARE(readBytes(first), before);
    // Both names lead to the same file, so the restored content must show under the second name as
    // well.
    QCOMPARE(readBytes(second), before);
#else
    QSKIP("hard links are made through POSIX calls");
#endif
}

void TestRep::ownerGroupAndModeKept_data()
{
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<uint>("mode");

    // The rows differ in which of owner, group and special mode bits are unusual, so a failing row
    // points to the attribute that was lost.
    QTest::newRow("another user's 0640") << 1234u << 2345u << 0640u;
    QTest::newRow("setgid folder-like 2755") << 1234u << 2345u << 02755u;
    QTest::newRow("setuid 4750") << 1234u << 0u << 04750u;
    QTest::newRow("sticky 1644") << 0u << 2345u << 01644u;
}

// The new content takes the file's place as a new file, which must be given everything the old one had.
void TestRep::ownerGroupAndModeKept()
{
#ifdef Q_OS_UNIX
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(uint, mode);
    if (geteuid() != 0)
        QSKIP("only root can give a file to another user");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old\n"));
    const QByteArray name = QFile::encodeName(path);
    // Root in a user namespace may own only the ids mapped into it.
    if (chown(name.constData(), owner, group) != 0)
        QSKIP(qPrintable(QStringLiteral("root cannot give files away here: ") +
                         QString::fromLocal8Bit(strerror(errno))));
    // The mode is set after the owner, because a change of owner can clear the setuid and setgid
    // bits.
    QVERIFY(chmod(name.constData(), mode) == 0);
    const ino_t before = statusOf(path).st_ino;

    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QCOMPARE(report.reason, QString());
    QCOMPARE(readBytes(path), QByteArray("new\r\n"));
    const struct stat after = statusOf(path);
    // A changed inode number shows that a new file took the old one's place. Without it, owner and
    // mode would be unchanged simply because the file was never replaced.
    QVERIFY2(after.st_ino != before, "written in place: the replacement's own attributes went untested");
    QCOMPARE(uint(after.st_uid), owner);
    QCOMPARE(uint(after.st_gid), group);
    // The mask drops the file type and keeps the special bits. Octal strings make a failure
    // readable: 02755 is shown as "2755" instead of 1517.
    QCOMPARE(QString::number(after.st_mode & 07777, 8), QString::number(mode, 8));
    QCOMPARE(entriesOf(dir), QStringList{QStringLiteral("a.txt")});
#else
    QSKIP("owner, group and mode bits are POSIX");
#endif
}

void TestRep::extendedAttributesKept()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old\n"));
    const QByteArray name = QFile::encodeName(path);
    // The value is not ASCII, so a copy that changed its encoding or its length would be noticed.
    const QByteArray tag = QString::fromUtf8("重要").toUtf8();
    if (setxattr(name.constData(), "user.darvio.tag", tag.constData(), size_t(tag.size()), 0) != 0)
        QSKIP(qPrintable(QStringLiteral("this file system takes no user attributes: ") +
                         QString::fromLocal8Bit(strerror(errno))));
    // Root may set trusted attributes, which only root can read.
    const bool trusted = setxattr(name.constData(), "trusted.darvio", "t", 1, 0) == 0;
    // An access ACL: the owner rw, user 1234 r, the group r, the mask r, others nothing.
    const QByteArray acl = kernelAcl(
        {{0x01, 6, aclNoId}, {0x02, 4, 1234}, {0x04, 4, aclNoId}, {0x10, 4, aclNoId}, {0x20, 0, aclNoId}});
    // Not each file system takes ACLs. If this one does not, that comparison is left out and the
    // others still count.
    const bool withAcl =
        setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
    const ino_t before = statusOf(path).st_ino;

    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QCOMPARE(report.reason, QString());
    QCOMPARE(readBytes(path), QByteArray("new\r\n"));
    QVERIFY2(statusOf(path).st_ino != before,
             "written in place: the replacement's own attributes went untested");
    char value[64] = {};
    // getxattr returns -1 on failure; qMax turns that into a length of 0, so a lost attribute
    // compares as an empty array instead of giving a negative length.
    const ssize_t size = getxattr(name.constData(), "user.darvio.tag", value, sizeof value);
    QCOMPARE(QByteArray(value, int(qMax<ssize_t>(size, 0))), tag);
    if (trusted)
        QCOMPARE(getxattr(name.constData(), "trusted.darvio", value, sizeof value), ssize_t(1));
    if (withAcl) {
        // The same buffer is used again; the returned size decides how much of it counts. Hex
        // makes a difference in binary data readable.
        const ssize_t aclSize = getxattr(name.constData(), "system.posix_acl_access", value, sizeof value);
        QCOMPARE(QByteArray(value, int(qMax<ssize_t>(aclSize, 0))).toHex(), acl.toHex());
    }
#else
    QSKIP("extended attributes are read through Linux calls");
#endif
}

void TestRep::changedBetweenReadAndReplacementIsLeftAlone_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("streamed");
    // Four changes, each for the whole and the streamed way, make eight rows. Both ways have to
    // notice the change before they replace or overwrite the file.
    for (const bool streamed : {false, true}) {
        const char* const way = streamed ? "streamed" : "whole";
        QTest::addRow("%s: appended", way) << QStringLiteral("append") << streamed;
        QTest::addRow("%s: appended, hard-linked (written in place)", way)
            << QStringLiteral("append linked") << streamed;
        QTest::addRow("%s: saved as a new file under the name", way) << QStringLiteral("replace") << streamed;
        QTest::addRow("%s: deleted", way) << QStringLiteral("delete") << streamed;
    }
}

// Another program (an editor's autosave) writes the file after the worker read it: its version stays.
void TestRep::changedBetweenReadAndReplacementIsLeftAlone()
{
    QFETCH(QString, change);
    QFETCH(bool, streamed);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QString saved = dir.filePath(QStringLiteral("saved.tmp"));
    QVERIFY(writeBytes(path, "old\n"));
    QStringList expectedEntries{QStringLiteral("a.txt")};
    if (change == QLatin1String("append linked")) {
#ifdef Q_OS_UNIX
        QVERIFY(::link(QFile::encodeName(path).constData(),
                       QFile::encodeName(dir.filePath(QStringLiteral("b.txt"))).constData()) == 0);
        expectedEntries << QStringLiteral("b.txt");
#else
        QSKIP("hard links are made through POSIX calls");
#endif
    }
    QByteArray expected = "old\nsaved by another program\n";
    // Passed to runWorker, to be called between the worker's reading and its replacement. An
    // append changes the file itself, "replace" puts a different file under the same name, and the
    // last case leaves no file there at all.
    const auto otherProgram = [&] {
        if (change.startsWith(QLatin1String("append"))) {
            appendTo(path, "saved by another program\n");
        } else if (change == QLatin1String("replace")) {
            writeBytes(saved, "a new version\n");
            // QFile::rename does not overwrite an existing file, so the old one has to go first.
            QFile::remove(path);
            QFile::rename(saved, path);
        } else {
            QFile::remove(path);
        }
    };
    if (change == QLatin1String("replace"))
        expected = "a new version\n";

    // The last argument chooses the way: 0 for the streamed rows, -1 for the whole ones.
    const WorkerReport report = runWorker(path, {rule("old", "new")}, otherProgram, streamed ? 0 : -1);
    QCOMPARE(report.done, 0);
    QCOMPARE(report.failed, 1);
    QCOMPARE(report.reason, QString::fromUtf8("替换期间文件被其他程序修改"));
    if (change == QLatin1String("delete")) {
        QVERIFY2(!QFileInfo::exists(path), "the deleted file was written again");
        // The folder must be empty then: neither the deleted file nor the worker's prepared new
        // content may appear in it.
        expectedEntries.clear();
    } else {
        QCOMPARE(readBytes(path), expected);
    }
    QCOMPARE(entriesOf(dir), expectedEntries);
}

// A sparse file of 2 GiB and 64 KiB costs no disk. With a UTF-16 byte-order mark it needs the way through the
// text, which holds its content whole, and one buffer could not hold it: it is named and left as it was,
// while the small file of the same run is rewritten.
void TestRep::fileBeyondTheSizeLimitIsLeftAloneInARun()
{
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.txt"));
    const QString small = dir.filePath(QStringLiteral("small.txt"));
    // 2,147,549,184 bytes, just above the 2,147,483,647 that a signed 32-bit length can express.
    // The cast comes before the shift, which would overflow an int.
    const qint64 largeSize = (qint64(2) << 30) + 64 * 1024;
    {
        QFile file(large);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("\xFF\xFE", 2), qint64(2));
        // Growing by resize writes no data, so the part after the two bytes of the mark is a hole
        // that reads as zeros.
        if (!file.resize(largeSize))
            QSKIP(qPrintable(QStringLiteral("no file of 2 GiB here: ") + file.errorString()));
    }
    QVERIFY(writeBytes(small, "old\n"));
    const QDateTime modified = QFileInfo(large).lastModified();

    ReplaceRun run;
    // Connected before the start, so no report can be missed.
    QSignalSpy reports(&run, &ReplaceRun::workerReported);
    run.start({{large, {rule("old", "new")}}, {small, {rule("old", "new")}}});
    // Waits with the event loop running, since the workers' reports reach the run in this thread
    // through it. Both files must report before the failures are read.
    QTRY_COMPARE(reports.count(), 2);
    QCOMPARE(run.failures().size(), 1);
    QCOMPARE(run.failures().first().filePath, large);
    QCOMPARE(run.failures().first().reason, QString::fromUtf8("文件过大"));
    QCOMPARE(QFileInfo(large).size(), largeSize);
    // An unchanged time together with the unchanged size shows that the file was not written,
    // without reading 2 GiB back.
    QCOMPARE(QFileInfo(large).lastModified(), modified);
    QCOMPARE(readBytes(small), QByteArray("new\r\n"));
}

void TestRep::largeFileWithByteOrderMark_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<bool>("rewritten");
    // UTF-8 goes through the bytes, up to 2 GiB; other encodings go through the text, which holds less.
    QTest::newRow("utf-8: rewritten exactly") << QByteArray("UTF-8") << true;
    QTest::newRow("gbk: refused, as the text would not fit") << QByteArray("GBK") << false;
}

// 1.2 GiB with a UTF-8 byte-order mark: rewritten exactly or named and left alone, whatever the encoding.
void TestRep::largeFileWithByteOrderMark()
{
    QFETCH(QByteArray, codec);
    QFETCH(bool, rewritten);

    const QByteArray line = QString::fromUtf8("abc 你好\n").toUtf8();
    const QByteArray newLine = QString::fromUtf8("abc 您好吗\r\n").toUtf8();
    const int linesPerChunk = 1 << 20;
    // A line has 11 bytes, so a chunk has 11,534,336. 1.2 GiB divided by that gives 111, and one
    // more makes 112 chunks, or 1,291,845,632 bytes before the mark is counted.
    const int chunks = int((qint64(12) << 30) / 10 / (qint64(line.size()) * linesPerChunk)) + 1; // > 1.2 GiB
    const QByteArray chunk = line.repeated(linesPerChunk);
    QTemporaryDir dir;
    // The file, its new content beside it until the replacement, and some room to spare.
    const qint64 needed = qint64(3) << 30;
    const qint64 available = QStorageInfo(dir.path()).bytesAvailable();
    if (available < needed)
        QSKIP(qPrintable(QStringLiteral("%1 MiB free here, the test needs %2 MiB")
                             .arg(available >> 20)
                             .arg(needed >> 20)));
    const QString path = dir.filePath(QStringLiteral("large.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("\xEF\xBB\xBF") == 3);
        for (int i = 0; i < chunks; ++i) {
            if (file.write(chunk) != chunk.size())
                QSKIP(qPrintable(QStringLiteral("no room for 1.2 GiB here: ") + file.errorString()));
        }
    }
    const qint64 size = QFileInfo(path).size();
    QVERIFY2(size > (qint64(12) << 30) / 10, "the file is not larger than 1.2 GiB");

    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    const WorkerReport report = runWorker(path, {rule("你好", "您好吗")});
    QCOMPARE(report.done, rewritten ? 1 : 0);
    QCOMPARE(report.reason, rewritten ? QString() : QString::fromUtf8("文件过大"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A refused file keeps its length and its mark; there is no new content to compare, so the
    // test ends here.
    if (!rewritten) {
        QCOMPARE(file.size(), size);
        QCOMPARE(file.read(3), QByteArray("\xEF\xBB\xBF"));
        return;
    }
    const QByteArray newChunk = newLine.repeated(linesPerChunk);
    // The expected size leaves no room for the three bytes of the mark, so this also proves that
    // it was dropped.
    QCOMPARE(file.size(), qint64(newChunk.size()) * chunks);
    // Read one chunk at a time, which keeps about 15 MB in memory instead of the whole 1.64 GiB,
    // and tells which chunk differs.
    for (int i = 0; i < chunks; ++i) {
        if (file.read(newChunk.size()) != newChunk)
            QFAIL(qPrintable(QStringLiteral("chunk %1 of the rewritten file differs").arg(i)));
    }
}

void TestRep::encodingIsTakenAtCreation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, encoded("GBK", "你好")));

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("GBK"));
    Rep worker(path, {rule("好", "们")});
    QSignalSpy doneSpy(&worker, &Rep::done);
    // Changed between creation and start: a worker that asked for the codec only when running
    // would try to read the GBK bytes as UTF-8 and refuse them.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    worker.start();
    worker.wait();
    // The spy is called directly in the thread that emits, so the count is complete after wait()
    // without an event loop.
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
    // The lambdas below have no receiver object, so they run in whichever worker thread emits.
    // Several may count at the same moment, which is why these are atomic.
    QAtomicInt done;
    QAtomicInt failed;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(i));
        // Each file has a different length, so content that ended up in the wrong file would be
        // noticed.
        QVERIFY(writeBytes(path, encoded("GBK", "你好\n世界\n").repeated(200 + i)));
        // The second replacement contains its own keyword and must not be applied to its own
        // result: "你好\n" becomes "你好。\n" once and is then written with CRLF.
        workers.emplace_back(new Rep(path, {rule("世界", "朋友"), rule("\n", "。\n")}));
        connect(workers.back().get(), &Rep::done, [&done] { done.ref(); });
        connect(workers.back().get(), &Rep::failed, [&failed] { failed.ref(); });
    }
    // Started only after all of them exist, so that their work overlaps; waiting has a loop of its
    // own, as waiting right after each start would run them one by one.
    for (const auto& worker : workers)
        worker->start();
    for (const auto& worker : workers)
        worker->wait();
    QCOMPARE(done.loadRelaxed(), count);
    QCOMPARE(failed.loadRelaxed(), 0);
    for (int i = 0; i < count; ++i) {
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
        // A direct connection runs this in the worker's own thread as it finishes; a queued one
        // would put the test's thread to sleep instead.
        connect(
            worker, &QThread::finished, worker, [] { QThread::msleep(50); }, Qt::DirectConnection);
        // The receiver lives in the test's thread, so the call is queued and runs later, in the
        // event loop of QTRY_COMPARE. The deletion is thus not made inside the emission, and the
        // plain counter is touched by one thread only.
        connect(worker, &Rep::done, this, [worker, &reported] {
            delete worker;
            ++reported;
        });
        worker->start();
    }
    QTRY_COMPARE(reported, count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("%1.txt").arg(i))), QByteArray("b"));
}

// The worker's thread runs no event loop and brings its own stand-in dispatcher, which must not outlive a
// worker that was never started.
void TestRep::unstartedWorkerLeavesNothingBehind()
{
    auto worker = std::make_unique<Rep>(QStringLiteral("unused.txt"), RuleList());
    // QPointer becomes null when its object is destroyed, so it can be asked about the dispatcher
    // after the worker is gone.
    const QPointer<QAbstractEventDispatcher> dispatcher = worker->eventDispatcher();
    QVERIFY2(dispatcher, "the worker brings its own dispatcher");
    worker.reset();
    QVERIFY2(dispatcher.isNull(), "the dispatcher of a worker that never ran was left behind");
}

void TestRep::rewrittenTextIsLogged()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    // Rules in the environment take precedence over those set by the program, so the debug log may
    // still be off.
    if (!QLoggingCategory::defaultCategory()->isDebugEnabled())
        QSKIP("the environment switches the debug log off");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "a\r\nb"));
    // The logged text is the new one after the rules but before CRLF is restored; qDebug puts a
    // string in quotes and shows the line feed as a backslash and "n".
    QTest::ignoreMessage(QtDebugMsg, "string:: \"A\\nb\"");
    QCOMPARE(runWorker(path, {rule("a", "A")}).done, 1);
}

namespace {
// Atomic because Qt calls a message handler in the thread that logs, which may be a worker's.
QAtomicInt loggedMessages;
void countMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
    loggedMessages.ref();
}
} // namespace

// Two runs take the two paths that log when debug output is on: a rewritten text and a file that
// cannot be opened. With it off, neither may reach the handler.
void TestRep::disabledDebugLogGetsNothing()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "a\n"));
    loggedMessages.storeRelaxed(0);
    const QtMessageHandler previous = qInstallMessageHandler(countMessage);
    const WorkerReport report = runWorker(path, {rule("a", "b")});
    const WorkerReport missing = runWorker(dir.filePath(QStringLiteral("gone.txt")), {});
    // Put back before the comparisons, since a failing QCOMPARE returns at once and would leave
    // the counting handler installed for the rest of the process.
    qInstallMessageHandler(previous);
    QCOMPARE(report.done, 1);
    QCOMPARE(missing.failed, 1);
    QCOMPARE(loggedMessages.loadRelaxed(), 0);
}

// Creates a QCoreApplication, which the queued reports and QTRY_COMPARE need for their event loop,
// but needs no display.
QTEST_GUILESS_MAIN(TestRep)
#include "tst_rep.moc"
