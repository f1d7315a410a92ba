#include "contentoutput.h"
#include "filebytes.h"
#include "filesizelimit.h"
#include "filewriter.h"
#include "kernelacl.h"
#include "oldfilecloser.h"
#include "replacefailure.h"
#include "replacementfile.h"
#include "wine.h"
#include "writelock.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

namespace {

FileSystemCalls::Identity identityOf(const QString& path)
{
    FileSystemCalls::Identity identity;
    QString error;
    if (!FileSystemCalls::identityOf(path, &identity, &error))
        qFatal("no identity for %s: %s", qPrintable(path), qPrintable(error));
    return identity;
}

// A second name for the file, so that it is written in place.
bool linkTo(const QString& path, const QString& link)
{
    QString error;
    if (FileSystemCalls::linkFile(path, link, &error))
        return true;
    qWarning("no hard link: %s", qPrintable(error));
    return false;
}

// What a caller learns as it opens the file to read it: its identity and ownership from that one open.
struct ReadFacts
{
    FileSystemCalls::Identity identity;
    FileSystemCalls::Ownership ownership;
};

ReadFacts openedFacts(const QString& path)
{
    ReadFacts facts;
    FileSystemCalls::FileKind kind = FileSystemCalls::FileKind::Regular;
    QString error;
    const int handle =
        FileSystemCalls::openForRewrite(path, &kind, &facts.identity, &facts.ownership, &error);
    if (handle < 0)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(error));
    FileSystemCalls::closeHandle(handle);
    return facts;
}

// The content replaced with what the caller told of the file as it read it (told), or with the writer
// asking for itself.
FileWriter::Outcome replaceAsRead(const QString& path, const QByteArray& content, const QByteArray& previous,
                                  const ReadFacts& read, bool told)
{
    return told ? FileWriter::replaceContent(path, content, previous, read.identity, read.ownership)
                : FileWriter::replaceContent(path, content, previous, read.identity);
}

#ifdef Q_OS_UNIX
uint modeOf(const QString& path)
{
    struct stat status;
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? uint(status.st_mode & 07777) : ~0u;
}
#endif

#ifdef Q_OS_LINUX
// What this process holds open, each as the link the system shows for it: a file's path, with " (deleted)"
// once it has no name left.
QStringList openHandles()
{
    QStringList targets;
    const QDir handles(QStringLiteral("/proc/self/fd"));
    for (const QString& handle : handles.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        targets << QFile::symLinkTarget(handles.filePath(handle));
    return targets;
}
#endif

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Writes content a few bytes at a time, as a streamed rewrite does, after a false start that it drops (an
// encoding found wrong part-way); with giveUp it stops half-way instead, as for content that turns out not
// to be text.
FileWriter::Producer producing(const QByteArray& content, const QByteArray& previous, bool giveUp = false)
{
    return [=](ContentOutput& out, ContentFacts* old) {
        if (!out.write("false start", 11) || !out.restart())
            return false;
        const int end = giveUp ? content.size() / 2 : content.size();
        for (int at = 0; at < end; at += 3) {
            if (!out.write(content.constData() + at, qMin(3, end - at)))
                return false;
        }
        *old = ContentFacts::of(previous);
        return !giveUp;
    };
}

#ifdef Q_OS_LINUX
// The same for a large content: a MiB at a time.
FileWriter::Producer producingInBlocks(const QByteArray& content, const QByteArray& previous)
{
    return [&content, &previous](ContentOutput& out, ContentFacts* old) {
        const int block = 1024 * 1024;
        for (int at = 0; at < content.size(); at += block) {
            if (!out.write(content.constData() + at, qMin(block, content.size() - at)))
                return false;
        }
        *old = ContentFacts::of(previous);
        return true;
    };
}

// Only the running process's lock is left in the recovery folder: every record went.
bool onlyTheLockIn(const QString& folder)
{
    const QStringList left = filesIn(folder);
    return left.size() == 1 && left.first().endsWith(QStringLiteral(".lock"));
}
#endif

} // namespace

class TestFileWriter : public QObject
{
    Q_OBJECT
private slots:
    void replacesContent_data();
    void replacesContent();
    void unwritableFileIsNotOpened();
    void fileChangedSinceReadIsLeftAlone_data();
    void fileChangedSinceReadIsLeftAlone();
    void openTellsWhatALookAtTheFileTells();
    void modeBitsKept_data();
    void modeBitsKept();
    void folderDefaultAclIsNotGivenToTheFile();
    void manyAndLongAttributesKept();
    void inPlaceWriteLeavesNoRecordOnceDone();
    void replacedFileKeepsNoRecord();
    void inPlaceWriteWithoutRecordIsNotDone_data();
    void inPlaceWriteWithoutRecordIsNotDone();
    void otherProgramOpeningFileDuringInPlaceWrite_data();
    void otherProgramOpeningFileDuringInPlaceWrite();
    void fileOpenInAnotherProgramIsNotWrittenInPlace_data();
    void fileOpenInAnotherProgramIsNotWrittenInPlace();
    void longNameIsReplacedThroughANewFile_data() { longNames(); }
    void longNameIsReplacedThroughANewFile();
    void temporaryNameFitsWhereTheNameFits_data() { longNames(); }
    void temporaryNameFitsWhereTheNameFits();

    void streamedContentReplacesFile_data();
    void streamedContentReplacesFile();
    void producerGivingUpLeavesFileAlone_data();
    void producerGivingUpLeavesFileAlone();
    void oldFileIsHeldUntilClosed();
    void replacedFilesAreAllLetGoOf();
    void holdingAPipeDoesNotWait();
    void fileSystemNotKnownToFreeIsNotHeld();

private:
    static void longNames();
};

void TestFileWriter::replacesContent_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("longer") << QByteArray("old") << QByteArray("much newer content");
    QTest::newRow("shorter") << QByteArray("much older content") << QByteArray("new");
    QTest::newRow("emptied") << QByteArray("old") << QByteArray();
    QTest::newRow("from empty") << QByteArray() << QByteArray("new");
}

void TestFileWriter::replacesContent()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, before));
    const FileWriter::Outcome outcome = FileWriter::replaceContent(path, after, before, identityOf(path));
    QCOMPARE(outcome.status, FileWriter::Outcome::Written);
    QCOMPARE(readBytes(path), after);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
}

// Neither the temporary file nor the file itself can be written: nothing happens to the file.
void TestFileWriter::unwritableFileIsNotOpened()
{
    const QString base = WriteLock::lockableBase();
    if (base.isEmpty())
        QSKIP("no way to make a file unwritable for this user here (root, and no immutable attribute)");
    QTemporaryDir dir(base + QStringLiteral("/writer-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/a.txt");
    QVERIFY(writeBytes(path, "old"));
    const WriteLock fileLock(path);
    const WriteLock folderLock(folder);
    QVERIFY(fileLock.isLocked());
    QVERIFY(folderLock.isLocked());

    const FileWriter::Outcome outcome = FileWriter::replaceContent(path, "new", "old", identityOf(path));
    QCOMPARE(outcome.status, FileWriter::Outcome::NotOpened);
    QVERIFY2(!outcome.detail.isEmpty(), "no detail for the failed open");
    QCOMPARE(readBytes(path), QByteArray("old"));
}

void TestFileWriter::fileChangedSinceReadIsLeftAlone_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("told");
    for (const bool told : {false, true}) {
        const char* const how = told ? "ownership told" : "writer looks";
        QTest::addRow("%s: rewritten, replaced through a new file", how)
            << false << QStringLiteral("rewrite") << told;
        QTest::addRow("%s: rewritten, a hard link added", how) << true << QStringLiteral("rewrite") << told;
        QTest::addRow("%s: saved as a new file under the name", how)
            << false << QStringLiteral("replace") << told;
        QTest::addRow("%s: deleted", how) << false << QStringLiteral("delete") << told;
#ifdef Q_OS_UNIX
        QTest::addRow("%s: mode bits changed", how) << false << QStringLiteral("mode") << told;
#endif
    }
}

// The content was made from an earlier version of the file: whichever way it would be written, it is not.
// Where the caller tells what it found as it read the file, the writer looks at the file only right before
// the replacement, and that look alone must find every change.
void TestFileWriter::fileChangedSinceReadIsLeftAlone()
{
    QFETCH(bool, hardLinked);
    QFETCH(QString, change);
    QFETCH(bool, told);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    const ReadFacts read = openedFacts(path);
    QCOMPARE(read.identity, identityOf(path));
    QStringList entries{QStringLiteral("a.txt")};
    if (hardLinked) {
#ifdef Q_OS_UNIX
        const QString second = dir.filePath(QStringLiteral("b.txt"));
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) == 0);
        entries << QStringLiteral("b.txt");
#else
        QSKIP("hard links are made through POSIX calls");
#endif
    }
    QByteArray expected = "other program's";
    if (change == QLatin1String("rewrite")) {
        // Another size: a rewrite of the same size within one tick of the file system's clock cannot be told.
        QVERIFY(writeBytes(path, expected));
    } else if (change == QLatin1String("replace")) {
        const QString saved = dir.filePath(QStringLiteral("saved.tmp"));
        QVERIFY(writeBytes(saved, expected));
        QVERIFY(QFile::remove(path) && QFile::rename(saved, path));
    } else if (change == QLatin1String("delete")) {
        QVERIFY(QFile::remove(path));
        entries.clear();
    } else {
        expected = "old";
#ifdef Q_OS_UNIX
        QVERIFY(chmod(QFile::encodeName(path).constData(), 0600) == 0);
#endif
    }

    const FileWriter::Outcome outcome = replaceAsRead(path, "new", "old", read, told);
    QCOMPARE(outcome.status, FileWriter::Outcome::Changed);
    if (change == QLatin1String("delete"))
        QVERIFY2(!QFileInfo::exists(path), "the deleted file was written again");
    else
        QCOMPARE(readBytes(path), expected);
#ifdef Q_OS_UNIX
    if (change == QLatin1String("mode"))
        QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("600"));
#endif
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), entries);
}

// The open that reads the file tells the same as a look at it by its path.
void TestFileWriter::openTellsWhatALookAtTheFileTells()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    QVERIFY(linkTo(path, dir.filePath(QStringLiteral("b.txt"))));
    FileSystemCalls::Identity identity;
    FileSystemCalls::Ownership ownership;
    QString error;
    QVERIFY2(FileSystemCalls::statusOf(path, &identity, &ownership, &error), qPrintable(error));
    const ReadFacts read = openedFacts(path);
    QCOMPARE(read.identity, identity);
    QCOMPARE(read.ownership.owner, ownership.owner);
    QCOMPARE(read.ownership.group, ownership.group);
    QCOMPARE(read.ownership.mode, ownership.mode);
    QCOMPARE(read.ownership.links, quint64(2));
}

void TestFileWriter::modeBitsKept_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("told");
    for (const bool told : {false, true}) {
        const char* const how = told ? "ownership told" : "writer looks";
        // 0600 and 0644 as a new file gets them; 0664 and 0777 not under the usual mask; 0444 writable by
        // root only.
        for (const uint mode : {0600u, 0644u, 0664u, 0777u, 0640u, 0444u, 02755u})
            QTest::addRow("%s: %o", how, mode) << mode << told;
    }
}

// The new file takes the old one's place with its mode bits, however far they are from a new file's.
void TestFileWriter::modeBitsKept()
{
#ifdef Q_OS_UNIX
    QFETCH(uint, mode);
    QFETCH(bool, told);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    QVERIFY(chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    if (modeOf(path) != mode)
        QSKIP("the file system keeps other mode bits");
    if (access(QFile::encodeName(path).constData(), W_OK) != 0)
        QSKIP("a file this user may not write is written in place");
    const ReadFacts read = openedFacts(path);

    const FileWriter::Outcome outcome = replaceAsRead(path, "new", "old", read, told);
    QVERIFY2(outcome.status == FileWriter::Outcome::Written, qPrintable(outcome.detail));
    QCOMPARE(readBytes(path), QByteArray("new"));
    QVERIFY2(identityOf(path).node != read.identity.node, "written in place, not replaced");
    QCOMPARE(QString::number(modeOf(path), 8), QString::number(mode, 8));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("a.txt")});
#else
    QSKIP("mode bits are POSIX");
#endif
}

#ifdef Q_OS_LINUX
namespace {

// The owner rwx, user 1234 r, the group r-x, the mask r-x, others r-x.
QByteArray aclGivingUser1234Reading()
{
    return kernelAcl(
        {{0x01, 7, aclNoId}, {0x02, 4, 1234}, {0x04, 5, aclNoId}, {0x10, 5, aclNoId}, {0x20, 5, aclNoId}});
}

} // namespace
#endif

// A new file in a folder with a default ACL gets that ACL, which the file it replaces did not have: it must
// not let anyone more read the file.
void TestFileWriter::folderDefaultAclIsNotGivenToTheFile()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    QVERIFY(chmod(QFile::encodeName(path).constData(), 0640) == 0);
    const QByteArray acl = aclGivingUser1234Reading();
    if (setxattr(QFile::encodeName(dir.path()).constData(), "system.posix_acl_default", acl.constData(),
                 size_t(acl.size()), 0) != 0)
        QSKIP(qPrintable(QStringLiteral("no ACLs here: ") + QString::fromLocal8Bit(strerror(errno))));
    const QString probe = dir.filePath(QStringLiteral("probe"));
    QVERIFY(writeBytes(probe, "x"));
    QVERIFY2(getxattr(QFile::encodeName(probe).constData(), "system.posix_acl_access", nullptr, 0) > 0,
             "a new file in the folder gets no ACL: nothing to test");
    QVERIFY(QFile::remove(probe));
    const ReadFacts read = openedFacts(path);

    const FileWriter::Outcome outcome =
        FileWriter::replaceContent(path, "new", "old", read.identity, read.ownership);
    QVERIFY2(outcome.status == FileWriter::Outcome::Written, qPrintable(outcome.detail));
    QCOMPARE(readBytes(path), QByteArray("new"));
    QVERIFY2(identityOf(path).node != read.identity.node, "written in place, not replaced");
    QCOMPARE(getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", nullptr, 0),
             ssize_t(-1));
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("640"));
#else
    QSKIP("ACLs are read through Linux calls");
#endif
}

// More attribute names, and a longer value, than the first read of a list or a value takes.
void TestFileWriter::manyAndLongAttributesKept()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    const QByteArray name = QFile::encodeName(path);
    QVector<QByteArray> names;
    // A list of 1,250 bytes and a value of 1,100, within the 4 KiB that ext4 keeps for all of a file's.
    for (int i = 10; i < 35; ++i)
        names.append("user.darvio.attribute-with-a-rather-long-name-" + QByteArray::number(i));
    const QByteArray longValue(1100, 'v');
    for (const QByteArray& attribute : qAsConst(names)) {
        const QByteArray value = attribute.endsWith("-17") ? longValue : QByteArray("v");
        if (setxattr(name.constData(), attribute.constData(), value.constData(), size_t(value.size()), 0) !=
            0)
            QSKIP(qPrintable(QStringLiteral("this file system takes no such attributes: ") +
                             QString::fromLocal8Bit(strerror(errno))));
    }
    const ReadFacts read = openedFacts(path);

    const FileWriter::Outcome outcome =
        FileWriter::replaceContent(path, "new", "old", read.identity, read.ownership);
    QVERIFY2(outcome.status == FileWriter::Outcome::Written, qPrintable(outcome.detail));
    QCOMPARE(readBytes(path), QByteArray("new"));
    QVERIFY2(identityOf(path).node != read.identity.node, "written in place, not replaced");
    for (const QByteArray& attribute : qAsConst(names)) {
        QByteArray value(4096, Qt::Uninitialized);
        const ssize_t size =
            getxattr(name.constData(), attribute.constData(), value.data(), size_t(value.size()));
        QVERIFY2(size >= 0, attribute.constData());
        value.resize(int(size));
        QCOMPARE(value, attribute.endsWith("-17") ? longValue : QByteArray("v"));
    }
#else
    QSKIP("extended attributes are read through Linux calls");
#endif
}

// What the next start would need goes once the file is whole; only the running process's lock stays, and it
// goes with the process.
void TestFileWriter::inPlaceWriteLeavesNoRecordOnceDone()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    QVERIFY(linkTo(path, dir.filePath(QStringLiteral("b.txt"))));
    FileWriter::setRecoveryFolder(folder);
    const auto noRecords = qScopeGuard([] { FileWriter::clearRecoveryFolder(); });

    const FileWriter::Outcome outcome = FileWriter::replaceContent(path, "new", "old", identityOf(path));
    QCOMPARE(outcome.status, FileWriter::Outcome::Written);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("b.txt"))), QByteArray("new"));
    const QStringList left = filesIn(folder);
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().endsWith(QStringLiteral(".lock")), qPrintable(left.first()));
    FileWriter::clearRecoveryFolder();
    QCOMPARE(filesIn(folder), QStringList());
}

// A file replaced in one step needs no record: the cost stays on the in-place path.
void TestFileWriter::replacedFileKeepsNoRecord()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    FileWriter::setRecoveryFolder(folder);
    const auto noRecords = qScopeGuard([] { FileWriter::clearRecoveryFolder(); });

    const FileWriter::Outcome outcome = FileWriter::replaceContent(path, "new", "old", identityOf(path));
    QCOMPARE(outcome.status, FileWriter::Outcome::Written);
    QVERIFY2(!QFileInfo::exists(folder), "the recovery folder was made for a file replaced in one step");
}

void TestFileWriter::inPlaceWriteWithoutRecordIsNotDone_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("no folder given") << QStringLiteral("none");
    QTest::newRow("a file where the folder goes") << QStringLiteral("file");
#ifdef Q_OS_UNIX
    QTest::newRow("a folder others may write") << QStringLiteral("shared");
    QTest::newRow("full disk") << QStringLiteral("full");
#endif
}

// Without its record an in-place write cut off could not be put right: the file is not written, and the
// reason is given.
void TestFileWriter::inPlaceWriteWithoutRecordIsNotDone()
{
    QFETCH(QString, obstacle);

    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray before(100000, 'a');
    QVERIFY(writeBytes(path, before));
    QVERIFY(linkTo(path, dir.filePath(QStringLiteral("b.txt"))));
    if (obstacle == QLatin1String("none"))
        folder.clear();
    else if (obstacle == QLatin1String("file"))
        QVERIFY(writeBytes(folder, "not a folder"));
#ifdef Q_OS_UNIX
    else if (obstacle == QLatin1String("shared"))
        QVERIFY(QDir().mkdir(folder) && chmod(QFile::encodeName(folder).constData(), 0777) == 0);
#endif
    FileWriter::setRecoveryFolder(folder);
    const auto noRecords = qScopeGuard([] { FileWriter::clearRecoveryFolder(); });

    FileWriter::Outcome outcome;
    {
#ifdef Q_OS_UNIX
        // Room for the record, not for the copy of the old content.
        const FileSizeLimit limit(obstacle == QLatin1String("full") ? 50000 : RLIM_INFINITY);
        QVERIFY(limit.isActive());
#endif
        outcome = FileWriter::replaceContent(path, "new", before, identityOf(path));
    }
    QCOMPARE(outcome.status, FileWriter::Outcome::Failed);
    const QString reason = QString::fromUtf8("无法保存中断恢复记录，原内容未变：");
    QVERIFY2(outcome.detail.startsWith(reason) && outcome.detail.size() > reason.size(),
             qPrintable(outcome.detail));
    QVERIFY(readBytes(path) == before);
    QVERIFY(readBytes(dir.filePath(QStringLiteral("b.txt"))) == before);
    if (obstacle == QLatin1String("full")) {
        const QStringList left = filesIn(folder);
        QVERIFY2(left.size() == 1 && left.first().endsWith(QStringLiteral(".lock")),
                 qPrintable(left.join(QLatin1Char(' '))));
    }
}

void TestFileWriter::otherProgramOpeningFileDuringInPlaceWrite_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<bool>("writes");
    for (const bool streamed : {false, true}) {
        const char* const way = streamed ? "streamed" : "content held";
        QTest::addRow("%s: the other program writes", way) << streamed << true;
        QTest::addRow("%s: the other program reads", way) << streamed << false;
    }
}

// A 100 MB file with a second name is written in place, and another program (an editor saving the file) opens
// it while the write runs, to write "EDITED!!!" at 99 MB. Its open waits while the writer puts the old
// content back, so its edit lands on the old content, and the file is listed as changed by another program. A
// program that only reads the file waits until the new content is whole, and the write is done.
void TestFileWriter::otherProgramOpeningFileDuringInPlaceWrite()
{
#ifndef Q_OS_LINUX
    QSKIP(
        "another program is stopped during the write through Linux calls; on Windows the sharing refuses it");
#else
    QFETCH(bool, streamed);
    QFETCH(bool, writes);
    const int mib = 1024 * 1024;
    const QByteArray before = QByteArray("old content, 32 bytes to a line\n").repeated(100 * mib / 32);
    const QByteArray after = QByteArray("NEW CONTENT, 32 BYTES TO A LINE\n").repeated(100 * mib / 32);
    const int offset = 99 * mib;
    const QByteArray edit = "EDITED!!!";
    QByteArray expected = writes ? before : after;
    if (writes)
        expected.replace(offset, edit.size(), edit);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QString second = dir.filePath(QStringLiteral("b.txt"));
    FileWriter::setRecoveryFolder(folder);
    const auto noRecords = qScopeGuard([] { FileWriter::clearRecoveryFolder(); });

    // The other program stops this process as soon as the write begins, and comes only while the write is
    // still short of the edit's place; where it found the write past it, the file is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QFile::remove(second);
        QVERIFY(writeBytes(path, before));
        QVERIFY(linkTo(path, second));
        QProcess other;
        other.start(QCoreApplication::applicationDirPath() + QStringLiteral("/darvio_edit_during_write"),
                    {QString::number(QCoreApplication::applicationPid()), path, QString::number(offset),
                     QString::fromLatin1(edit), writes ? QStringLiteral("write") : QStringLiteral("read")});
        QVERIFY2(other.waitForReadyRead(30000), qPrintable(other.errorString()));
        QCOMPARE(other.readLine(), QByteArray("ready\n"));
        const FileSystemCalls::Identity readAs = identityOf(path);

        const FileWriter::Outcome outcome =
            streamed ? FileWriter::replaceStreamed(path, producingInBlocks(after, before), readAs)
                     : FileWriter::replaceContent(path, after, before, readAs);
        QVERIFY(other.waitForFinished(60000));
        const QByteArray said = other.readAll().trimmed();
        if (other.exitCode() == 4)
            continue;
        QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0, said.constData());
        QVERIFY2(readBytes(path) == expected, writes ? "the edit is lost" : "not the new content");
        QVERIFY(readBytes(second) == expected);
        if (writes) {
            QCOMPARE(outcome.status, FileWriter::Outcome::Changed);
            QCOMPARE(ReplaceFailure::of(outcome).text(), QString::fromUtf8("替换期间文件被其他程序修改"));
            QCOMPARE(said, QByteArray("waited"));
        } else {
            QVERIFY2(outcome.status == FileWriter::Outcome::Written, qPrintable(outcome.detail));
            QCOMPARE(said, "waited " + after.mid(offset, edit.size()).toHex());
        }
        QVERIFY2(onlyTheLockIn(folder), qPrintable(filesIn(folder).join(QLatin1Char(' '))));
        return;
    }
    QFAIL(
        "the other program came after the write had passed the edit's place every time: nothing was tested");
#endif
}

void TestFileWriter::fileOpenInAnotherProgramIsNotWrittenInPlace_data()
{
    QTest::addColumn<QString>("redirection");
    QTest::newRow("open for reading") << QStringLiteral("<");
    QTest::newRow("open for writing") << QStringLiteral(">>");
}

// A program that holds the file open could write it through that handle unseen during an in-place write: the
// file is not written, and once the program lets go of it, it is.
void TestFileWriter::fileOpenInAnotherProgramIsNotWrittenInPlace()
{
#ifndef Q_OS_LINUX
    QSKIP("on Windows only a program holding the file open for writing stands in the way (tst_windowsfiles)");
#else
    QFETCH(QString, redirection);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
    if (shell.isEmpty())
        QSKIP("no shell to hold the file open");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QString second = dir.filePath(QStringLiteral("b.txt"));
    QVERIFY(writeBytes(path, "old"));
    QVERIFY(linkTo(path, second));
    FileWriter::setRecoveryFolder(folder);
    const auto noRecords = qScopeGuard([] { FileWriter::clearRecoveryFolder(); });
    QProcess holder;
    holder.start(shell,
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 3%1\"$0\"; echo held; exec cat >/dev/null").arg(redirection), path});
    const auto letGo = qScopeGuard([&holder] {
        holder.kill();
        holder.waitForFinished();
    });
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));

    FileWriter::Outcome outcome = FileWriter::replaceContent(path, "new", "old", identityOf(path));
    QCOMPARE(outcome.status, FileWriter::Outcome::NotOpened);
    QCOMPARE(ReplaceFailure::of(outcome).text(), QString::fromUtf8("无法写入：文件正被其他程序打开"));
    QCOMPARE(readBytes(path), QByteArray("old"));
    QCOMPARE(readBytes(second), QByteArray("old"));
    QVERIFY2(onlyTheLockIn(folder), qPrintable(filesIn(folder).join(QLatin1Char(' '))));

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    outcome = FileWriter::replaceContent(path, "new", "old", identityOf(path));
    QVERIFY2(outcome.status == FileWriter::Outcome::Written, qPrintable(outcome.detail));
    QCOMPARE(readBytes(second), QByteArray("new"));
#endif
}

// Names up to the longest a file system takes (255 bytes), in one- and three-byte characters.
void TestFileWriter::longNames()
{
    QTest::addColumn<QString>("name");
    const QString txt = QStringLiteral(".txt");
    QTest::newRow("short") << QStringLiteral("a.txt");
    QTest::newRow("237 bytes, the longest that fitted before") << QString(233, QLatin1Char('a')) + txt;
    QTest::newRow("238 bytes") << QString(234, QLatin1Char('a')) + txt;
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('a')) + txt;
    QTest::newRow("255 bytes of three-byte characters")
        << QString(83, QChar(0x4E2D)) + QStringLiteral("ab.txt");
}

// The new content is written beside the file under a temporary name and takes its place: not in place, and
// nothing is left beside it.
void TestFileWriter::longNameIsReplacedThroughANewFile()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY2(writeBytes(path, "old"), "the file system takes no name this long");
    const FileSystemCalls::Identity before = identityOf(path);

    const FileWriter::Outcome outcome = FileWriter::replaceContent(path, "new", "old", before);
    QVERIFY2(outcome.status == FileWriter::Outcome::Written, qPrintable(outcome.detail));
    QCOMPARE(readBytes(path), QByteArray("new"));
#ifdef Q_OS_UNIX
    QVERIFY2(identityOf(path).node != before.node, "written in place, not replaced");
#endif
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// Where the system has no unnamed files, the new file has its temporary name from the start: the target's
// name, cut short at its end as far as needed, then the marker.
void TestFileWriter::temporaryNameFitsWhereTheNameFits()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString suffix = QStringLiteral(".darvio-XXXXXX.tmp");
    const QString temporary = ReplacementFile::temporaryPath(dir.filePath(name), QStringLiteral("XXXXXX"));
    const QFileInfo info(temporary);
    QCOMPARE(info.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    QVERIFY2(info.fileName().endsWith(suffix), qPrintable(info.fileName()));
    const QString kept = info.fileName().chopped(suffix.size());
    QVERIFY2(name.startsWith(kept), qPrintable(kept));
    const FileSystemCalls::NameLimits limits = FileSystemCalls::nameLimitsOf(dir.path());
    const int suffixLength = FileSystemCalls::nativeLength(suffix);
    const int folderLength = FileSystemCalls::nativeLength(info.absolutePath() + QLatin1Char('/'));
    if (kept != name) { // cut no shorter than it must be: one more character would pass a limit
        const int longer = FileSystemCalls::nativeLength(name.left(kept.size() + 1)) + suffixLength;
        QVERIFY2(longer > limits.name || folderLength + longer > limits.path, qPrintable(kept));
    }
    QFile file(temporary);
    if (isWine() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
        info.fileName().toUtf8().size() > 255)
        QSKIP("Wine keeps Windows' names on a Linux file system, whose names take 255 bytes, not 255 UTF-16 "
              "units");
    QVERIFY2(file.isOpen() || file.open(QIODevice::WriteOnly | QIODevice::NewOnly),
             qPrintable(file.errorString()));
}

void TestFileWriter::streamedContentReplacesFile_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray large = QByteArray("0123456789abcdef\n").repeated(1000); // blocks of the record and more
    for (const bool hardLinked : {false, true}) {
        const char* const way = hardLinked ? "in place (hard-linked)" : "through a new file";
        QTest::addRow("%s: longer", way) << hardLinked << QByteArray("old") << large;
        QTest::addRow("%s: shorter", way) << hardLinked << large << QByteArray("new");
        QTest::addRow("%s: emptied", way) << hardLinked << QByteArray("old") << QByteArray();
    }
}

// The new content written piece by piece, never held, replaces the file as content held does: the same file
// where it is written in place, its mode kept, no file of the writer's left beside it or in the recovery
// folder.
void TestFileWriter::streamedContentReplacesFile()
{
    QFETCH(bool, hardLinked);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QString path = work + QStringLiteral("/a.txt");
    QVERIFY(writeBytes(path, before));
    QVERIFY(QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    QStringList entries{QStringLiteral("a.txt")};
    if (hardLinked) {
        QVERIFY(linkTo(path, work + QStringLiteral("/b.txt")));
        entries << QStringLiteral("b.txt");
    }
    FileWriter::setRecoveryFolder(folder);
    const auto noRecords = qScopeGuard([] { FileWriter::clearRecoveryFolder(); });
    const FileSystemCalls::Identity readAs = identityOf(path);
    const QFileDevice::Permissions permissions = QFile::permissions(path);

    const FileWriter::Outcome outcome = FileWriter::replaceStreamed(path, producing(after, before), readAs);
    QCOMPARE(outcome.status, FileWriter::Outcome::Written);
    QCOMPARE(readBytes(path), after);
    QCOMPARE(filesIn(work), entries);
    if (hardLinked) {
        QCOMPARE(readBytes(work + QStringLiteral("/b.txt")), after);
        QCOMPARE(identityOf(path).node, readAs.node);
    }
    QCOMPARE(QFile::permissions(path), permissions);
    FileWriter::clearRecoveryFolder();
    QCOMPARE(filesIn(folder), QStringList());
}

void TestFileWriter::producerGivingUpLeavesFileAlone_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("through a new file") << false;
    QTest::newRow("in place (hard-linked)") << true;
}

// Content that turns out not to be text part-way: the producer gives up, and the file is as it was, with
// nothing of what was produced left anywhere.
void TestFileWriter::producerGivingUpLeavesFileAlone()
{
    QFETCH(bool, hardLinked);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QString path = work + QStringLiteral("/a.txt");
    QVERIFY(writeBytes(path, "old content"));
    QStringList entries{QStringLiteral("a.txt")};
    if (hardLinked) {
        QVERIFY(linkTo(path, work + QStringLiteral("/b.txt")));
        entries << QStringLiteral("b.txt");
    }
    FileWriter::setRecoveryFolder(folder);
    const auto noRecords = qScopeGuard([] { FileWriter::clearRecoveryFolder(); });
    const FileSystemCalls::Identity readAs = identityOf(path);

    const FileWriter::Outcome outcome =
        FileWriter::replaceStreamed(path, producing("new content", "old content", true), readAs);
    QCOMPARE(outcome.status, FileWriter::Outcome::NotProduced);
    QCOMPARE(readBytes(path), QByteArray("old content"));
    QVERIFY(identityOf(path) == readAs);
    QCOMPARE(filesIn(work), entries);
    FileWriter::clearRecoveryFolder();
    QCOMPARE(filesIn(folder), QStringList());
}

// A held file that loses its name stays open until the closer closes it, and then is gone.
void TestFileWriter::oldFileIsHeldUntilClosed()
{
#ifndef Q_OS_LINUX
    QSKIP("files are held past their replacement on Linux only");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.txt"));
    QVERIFY(writeBytes(path, "old"));
    const int handle = FileSystemCalls::holdOpen(path);
    QVERIFY(handle >= 0);
    QVERIFY(QFile::remove(path));
    const QString held = path + QStringLiteral(" (deleted)");
    QVERIFY(openHandles().contains(held));
    OldFileCloser::instance().close(handle);
    OldFileCloser::instance().waitUntilClosed();
    QVERIFY(!openHandles().contains(held));
#endif
}

// Every old file a replacement held is closed, and never more than the closer lets wait are held at once,
// however fast the files come.
void TestFileWriter::replacedFilesAreAllLetGoOf()
{
#ifndef Q_OS_LINUX
    QSKIP("files are held past their replacement on Linux only");
#else
    QTemporaryDir dir;
    OldFileCloser::instance().waitUntilClosed();
    const int before = openHandles().size();
    int most = before;
    for (int i = 0; i < 3 * OldFileCloser::maxWaiting; ++i) {
        const QString path = dir.filePath(QString::number(i));
        QVERIFY(writeBytes(path, "old"));
        QCOMPARE(FileWriter::replaceContent(path, "new", "old", identityOf(path)).status,
                 FileWriter::Outcome::Written);
        QCOMPARE(readBytes(path), QByteArray("new"));
        most = qMax(most, openHandles().size());
    }
    QVERIFY2(most <= before + OldFileCloser::maxWaiting + 1, qPrintable(QString::number(most - before)));
    OldFileCloser::instance().waitUntilClosed();
    QCOMPARE(openHandles().size(), before);
#endif
}

// A pipe put in the file's place meanwhile is held without waiting for a writer.
void TestFileWriter::holdingAPipeDoesNotWait()
{
#ifndef Q_OS_LINUX
    QSKIP("files are held past their replacement on Linux only");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const int handle = FileSystemCalls::holdOpen(path);
    QVERIFY(handle >= 0);
    FileSystemCalls::closeHandle(handle);
#endif
}

// Only on file systems known to free a file when its last handle closes: elsewhere (a network file system,
// here /proc in its place) the old file is let go of within the replacement, as without holding.
void TestFileWriter::fileSystemNotKnownToFreeIsNotHeld()
{
#ifndef Q_OS_LINUX
    QSKIP("files are held past their replacement on Linux only");
#else
    QVERIFY(QFile::exists(QStringLiteral("/proc/self/status")));
    QCOMPARE(FileSystemCalls::holdOpen(QStringLiteral("/proc/self/status")), -1);
#endif
}

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_filewriter.moc"
