#include "filebytes.h"
#include "inplacejournal.h"
#include "interruptedwrites.h"
#include "writelock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using Found = InterruptedWrites::Found;
using Kind = InterruptedWrites::Found::Kind;

Q_DECLARE_METATYPE(Kind)

namespace {

const QByteArray oldText = QByteArray("old line of the file\n").repeated(1000);          // 21,000 bytes
const QByteArray newText = QByteArray("NEW line, longer than the old\n").repeated(1000); // 30,000 bytes

FileSystemCalls::Identity identityOf(const QString& path)
{
    FileSystemCalls::Identity identity;
    QString error;
    if (!FileSystemCalls::identityOf(path, &identity, &error))
        qFatal("no identity for %s: %s", qPrintable(path), qPrintable(error));
    return identity;
}

// The file holds bytes, and is still the same file, as an in-place write leaves it.
bool setInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) && file.write(bytes) == bytes.size() &&
           file.resize(bytes.size());
}

// Another file takes the name, made before the old one goes so that it cannot get the old one's number.
bool replaceByAnotherFile(const QString& path, const QByteArray& bytes)
{
    const QString other = path + QStringLiteral(".other");
    return writeBytes(other, bytes) && QFile::remove(path) && QFile::rename(other, path);
}

// The files of the folder itself (not of its "kept" subfolder).
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// What a start makes of the records that an in-place write leaves when its process dies, for every state the
// file can be in by then.
class TestInterruptedWrites : public QObject
{
    Q_OBJECT
private slots:
    void resolvesEveryState_data();
    void resolvesEveryState();
    void recordsOfARunningProcessAreLeftAlone();
    void fileThatCannotBeWrittenKeepsItsRecord();
    void leftoversOfAWriteNotBegunAreRemoved();
    void folderOthersMayWriteIsRefused();
    void noFolderNothingFound();

private:
    // A write of after over the file (holding before) that was cut off: its record is left by a journal that
    // is gone, as a killed process leaves it. Empty where it could not be made.
    static QString recordedWrite(const QString& folder, const QString& path, const QByteArray& before,
                                 const QByteArray& after);
};

QString TestInterruptedWrites::recordedWrite(const QString& folder, const QString& path,
                                             const QByteArray& before, const QByteArray& after)
{
    if (!writeBytes(path, before))
        return QString();
    InPlaceJournal journal(folder);
    InPlaceJournal::Entry entry;
    QString error;
    if (!journal.begin(path, identityOf(path), before, after, &entry, &error)) {
        qWarning("no record: %s", qPrintable(error));
        return QString();
    }
    return entry.base;
}

void TestInterruptedWrites::resolvesEveryState_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("happened"); // to the file or to the record after the write was cut off
    QTest::addColumn<QByteArray>("found"); // the file's content when the start finds it
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("left"); // the file's content after the start

    const QByteArray cutInABlock = newText.left(10000) + oldText.mid(10000);
    const QByteArray edited = QByteArray(cutInABlock).replace(15000, 3, "xyz").replace(20000, 3, "xyz");
    QTest::newRow("not begun") << oldText << newText << QStringLiteral("nothing") << oldText << Kind::WasOld
                               << oldText;
    QTest::newRow("ended") << oldText << newText << QStringLiteral("nothing") << newText << Kind::WasNew
                           << newText;
    QTest::newRow("cut off within a block")
        << oldText << newText << QStringLiteral("nothing") << cutInABlock << Kind::PutBack << oldText;
    QTest::newRow("cut off at a block's end")
        << oldText << newText << QStringLiteral("nothing") << newText.left(8192) + oldText.mid(8192)
        << Kind::PutBack << oldText;
    QTest::newRow("cut off past the old end")
        << oldText << newText << QStringLiteral("nothing") << newText.left(25000) << Kind::PutBack << oldText;
    QTest::newRow("shorter content written, not yet cut short")
        << newText << oldText << QStringLiteral("nothing") << oldText + newText.mid(oldText.size())
        << Kind::PutBack << newText;
    QTest::newRow("to empty, not yet cut short")
        << oldText << QByteArray() << QStringLiteral("nothing") << oldText.mid(0) << Kind::WasOld << oldText;
    QTest::newRow("from empty, cut off") << QByteArray() << newText << QStringLiteral("nothing")
                                         << newText.left(5000) << Kind::PutBack << QByteArray();
    QTest::newRow("edited after the cut")
        << oldText << newText << QStringLiteral("nothing") << edited << Kind::Changed << edited;
    QTest::newRow("edited to another size")
        << oldText << newText << QStringLiteral("nothing") << QByteArray("edited by hand\n") << Kind::Changed
        << QByteArray("edited by hand\n");
    QTest::newRow("replaced by another file")
        << oldText << newText << QStringLiteral("replaced") << cutInABlock << Kind::Changed << cutInABlock;
    QTest::newRow("gone") << oldText << newText << QStringLiteral("gone") << QByteArray() << Kind::Missing
                          << QByteArray();
    QTest::newRow("damaged record") << oldText << newText << QStringLiteral("damaged record") << cutInABlock
                                    << Kind::Damaged << cutInABlock;
    QTest::newRow("damaged copy") << oldText << newText << QStringLiteral("damaged copy") << cutInABlock
                                  << Kind::Damaged << cutInABlock;
    QTest::newRow("copy gone") << oldText << newText << QStringLiteral("copy gone") << cutInABlock
                               << Kind::Damaged << cutInABlock;
    QTest::newRow("copy gone, file whole")
        << oldText << newText << QStringLiteral("copy gone") << newText << Kind::WasNew << newText;
}

void TestInterruptedWrites::resolvesEveryState()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, happened);
    QFETCH(QByteArray, found);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, left);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QString base = recordedWrite(folder, path, before, after);
    QVERIFY(!base.isEmpty());
    if (happened == QLatin1String("replaced"))
        QVERIFY(replaceByAnotherFile(path, found));
    else if (happened == QLatin1String("gone"))
        QVERIFY(QFile::remove(path));
    else
        QVERIFY(setInPlace(path, found));
    if (happened == QLatin1String("damaged record")) {
        QFile record(InPlaceJournal::recordPath(base));
        QVERIFY(record.open(QIODevice::ReadWrite) && record.resize(record.size() / 2));
    } else if (happened == QLatin1String("damaged copy")) {
        QVERIFY(setInPlace(InPlaceJournal::copyPath(base), "OLD"));
    } else if (happened == QLatin1String("copy gone")) {
        QVERIFY(QFile::remove(InPlaceJournal::copyPath(base)));
    }

    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(resolved.first().kind, kind);
    if (happened != QLatin1String("damaged record"))
        QCOMPARE(resolved.first().path, path);
    if (kind == Kind::Missing)
        QVERIFY2(!QFile::exists(path), "a file was made where the gone one was");
    else
        QVERIFY2(readBytes(path) == left,
                 qPrintable(QStringLiteral("%1 bytes left").arg(readBytes(path).size())));
    QCOMPARE(filesIn(folder), QStringList());

    const QString kept = folder + QStringLiteral("/kept");
    switch (kind) {
    case Kind::Changed:
    case Kind::Missing:
        QCOMPARE(QFileInfo(resolved.first().copy).absolutePath(), kept);
        QVERIFY2(resolved.first().copy.endsWith(QStringLiteral(" a.txt")), qPrintable(resolved.first().copy));
        QVERIFY(readBytes(resolved.first().copy) == before);
        QCOMPARE(filesIn(kept).size(), 1);
        break;
    case Kind::Damaged:
        QCOMPARE(resolved.first().copy, kept);
        QVERIFY(filesIn(kept).contains(QFileInfo(InPlaceJournal::recordPath(base)).fileName()));
        break;
    default:
        QVERIFY2(!QFileInfo::exists(kept), "something was kept of a file that is whole");
        QVERIFY(resolved.first().copy.isEmpty());
    }
    // Told once: the next start finds nothing more.
    QCOMPARE(InterruptedWrites::resolve(folder).size(), 0);
}

// A start of the other front end while a run writes in place must not take that run's records for cut off.
void TestInterruptedWrites::recordsOfARunningProcessAreLeftAlone()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, oldText));
    QString base;
    {
        InPlaceJournal journal(folder);
        InPlaceJournal::Entry entry;
        QString error;
        QVERIFY2(journal.begin(path, identityOf(path), oldText, newText, &entry, &error), qPrintable(error));
        base = entry.base;
        QVERIFY(setInPlace(path, newText.left(10000) + oldText.mid(10000)));

        QCOMPARE(InterruptedWrites::resolve(folder).size(), 0);
        QVERIFY(readBytes(path) == newText.left(10000) + oldText.mid(10000));
        QVERIFY(QFile::exists(InPlaceJournal::recordPath(base)));
    }
    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(resolved.first().kind, Kind::PutBack);
    QVERIFY(readBytes(path) == oldText);
}

// The old content cannot be written now: the file stays as it is, and the record for the next start.
void TestInterruptedWrites::fileThatCannotBeWrittenKeepsItsRecord()
{
    const QString lockable = WriteLock::lockableBase();
    if (lockable.isEmpty())
        QSKIP("no way to make a file unwritable for this user here (root, and no immutable attribute)");
    QTemporaryDir dir(lockable + QStringLiteral("/interrupted-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QString base = recordedWrite(folder, path, oldText, newText);
    QVERIFY(!base.isEmpty());
    const QByteArray cut = newText.left(10000) + oldText.mid(10000);
    QVERIFY(setInPlace(path, newText.left(10000) + oldText.mid(10000)));
    {
        const WriteLock lock(path);
        QVERIFY(lock.isLocked());
        const QVector<Found> resolved = InterruptedWrites::resolve(folder);
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved.first().kind, Kind::NotPutBack);
        QVERIFY2(!resolved.first().detail.isEmpty(), "no reason given");
        QVERIFY(readBytes(path) == cut);
        QVERIFY(QFile::exists(InPlaceJournal::recordPath(base)));
        QVERIFY(QFile::exists(InPlaceJournal::copyPath(base)));
    }
    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(resolved.first().kind, Kind::PutBack);
    QVERIFY(readBytes(path) == oldText);
}

// Killed after the copy was written but before the record was named, a write had not begun: what it left goes
// without a word.
void TestInterruptedWrites::leftoversOfAWriteNotBegunAreRemoved()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QString base = recordedWrite(folder, path, oldText, newText);
    QVERIFY(!base.isEmpty());
    QVERIFY(QFile::rename(InPlaceJournal::recordPath(base), InPlaceJournal::partPath(base)));
    QVERIFY(writeBytes(folder + QStringLiteral("/notes.txt"), "the user's own"));

    QCOMPARE(InterruptedWrites::resolve(folder).size(), 0);
    QCOMPARE(filesIn(folder), QStringList{QStringLiteral("notes.txt")});
    QVERIFY(readBytes(path) == oldText);
}

void TestInterruptedWrites::folderOthersMayWriteIsRefused()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QString base = recordedWrite(folder, path, oldText, newText);
    QVERIFY(!base.isEmpty());
    QVERIFY(setInPlace(path, newText.left(10000) + oldText.mid(10000)));
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0777) == 0);

    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(resolved.first().kind, Kind::FolderRefused);
    QCOMPARE(resolved.first().path, folder);
    QVERIFY2(!resolved.first().detail.isEmpty(), "no reason given");
    QVERIFY(readBytes(path) == newText.left(10000) + oldText.mid(10000));
    QVERIFY(QFile::exists(InPlaceJournal::recordPath(base)));
#else
    QSKIP("on Windows a folder under the user's profile is private by its access list");
#endif
}

void TestInterruptedWrites::noFolderNothingFound()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    QCOMPARE(InterruptedWrites::resolve(folder).size(), 0);
    QVERIFY2(!QFileInfo::exists(folder), "a start that found nothing made the folder");
}

QTEST_GUILESS_MAIN(TestInterruptedWrites)
#include "tst_interruptedwrites.moc"
