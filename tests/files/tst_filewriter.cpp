#include "filebytes.h"
#include "filewriter.h"
#include "writelock.h"

#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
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
    QTest::newRow("replaced through a new file") << false;
    QTest::newRow("written in place (hard-linked)") << true;
}

// The content was made from an earlier version of the file: whichever way it would be written, it is not.
void TestFileWriter::fileChangedSinceReadIsLeftAlone()
{
    QFETCH(bool, hardLinked);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old"));
    const FileSystemCalls::Identity readAs = identityOf(path);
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
    // Another size: a rewrite of the same size within one tick of the file system's clock cannot be told.
    QVERIFY(writeBytes(path, "other program's"));

    const FileWriter::Outcome outcome = FileWriter::replaceContent(path, "new", "old", readAs);
    QCOMPARE(outcome.status, FileWriter::Outcome::Changed);
    QCOMPARE(readBytes(path), QByteArray("other program's"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), entries);
}

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_filewriter.moc"
