/*
 * Leaves records of in-place writes that were cut off and checks what InterruptedWrites::resolve
 * makes of them. Tests work in a temporary folder of their own and mostly follow one path: write a
 * file, let an InPlaceJournal begin a write over it, destroy the journal, put the file or the
 * record into some state, then resolve and compare the result with the disk. The order matters:
 * while the journal object lives, its record counts as that of a running process and is passed
 * over. Other tests cover who may own or change the recovery folder, the modes of what is kept
 * there, and a volume that fills up.
 */
#include "filebytes.h"
#include "inplacejournal.h"
#include "interruptedwrites.h"
#include "processmask.h"
#include "tmpfs.h"
#include "writelock.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using Found = InterruptedWrites::Found;
using Kind = InterruptedWrites::Found::Kind;

// Lets Kind be stored in a QVariant, which the Kind column of the test table and its QFETCH need.
// It has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(Kind)

namespace {

// The two texts differ in length so that a cut can fall on either side of the old end. Up to
// 21,000 bytes a partly written file keeps its old size; past that it grows towards 30,000.
const QByteArray oldText = QByteArray("old line of the file\n").repeated(1000);          // 21,000 bytes
const QByteArray newText = QByteArray("NEW line, longer than the old\n").repeated(1000); // 30,000 bytes

// Ends the whole run through qFatal when the file has no identity, so callers can pass the result
// straight on. The file must therefore exist when this is called.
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
    // ReadWrite without Truncate keeps the old bytes until they are overwritten, and ExistingOnly
    // makes a missing file fail instead of being created. The resize then cuts a longer old tail;
    // with empty bytes it alone empties the file.
    QFile file(path);
    return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) && file.write(bytes) == bytes.size() &&
           file.resize(bytes.size());
}

// Another file takes the name, made before the old one goes so that it cannot get the old one's number.
bool replaceByAnotherFile(const QString& path, const QByteArray& bytes)
{
    // The remove has to come before the rename, since QFile::rename refuses to replace an existing
    // file. A failed step ends the chain and gives false.
    const QString other = path + QStringLiteral(".other");
    return writeBytes(other, bytes) && QFile::remove(path) && QFile::rename(other, path);
}

// The files of the folder itself (not of its "kept" subfolder).
QStringList filesIn(const QString& folder)
{
    // Hidden and system entries are listed too, so that a leftover with a leading dot is not
    // missed. A folder that does not exist gives an empty list as well, so an empty result does
    // not prove that the folder is there.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

#ifdef Q_OS_UNIX
// Whether this user's primary group is the user's alone: named after the user, no other member listed.
bool hasPrivateGroup()
{
    // Uses the effective ids, as the kernel does when it gives new files their owner. A user or
    // group without an entry counts as not private, and the test that asks is then skipped.
    const struct passwd* user = getpwuid(geteuid());
    const QByteArray name = user ? QByteArray(user->pw_name) : QByteArray();
    const struct group* group = getgrgid(getegid());
    if (name.isEmpty() || !group || name != group->gr_name)
        return false;
    // The list ends with a null pointer. The user's own name may be in it: for a user ann, a list
    // of ann alone passes, while ann and bob gives false.
    for (char** member = group->gr_mem; *member; ++member) {
        if (name != *member)
            return false;
    }
    return true;
}

// At namespace scope because a Qt message handler is a plain function and cannot capture a local
// list. It is cleared before each use.
QStringList warningsSeen;

// Stands in for the message handler while installed and passes nothing on, so messages of that
// time are not printed. Debug and info messages are dropped; warnings and worse are collected.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warningsSeen << message;
}

// Uses lstat, so a link gives its own mode and not that of its target. The mask keeps the
// permission bits together with setuid, setgid and sticky. A failed call gives 0, which matches
// none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat status = {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}
#endif

} // namespace

// What a start makes of the records that an in-place write leaves when its process dies, for every state the
// file can be in by then.
class TestInterruptedWrites : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slot ending in _data first and then the slot of the same name once per row,
    // so the two names must stay matched.
    void resolvesEveryState_data();
    void resolvesEveryState();
    void recordsOfARunningProcessAreLeftAlone();
    void fileThatCannotBeWrittenKeepsItsRecord();
    void leftoversOfAWriteNotBegunAreRemoved();
    void recoveryFilesAreTheUsersAloneWhateverTheMask();
    void foreignRecoveryFolderIsRefused_data();
    void foreignRecoveryFolderIsRefused();
    void keptCopyOfALongNameFits();
    void fullRecoveryVolumeGivesTheSystemsReason_data();
    void fullRecoveryVolumeGivesTheSystemsReason();
    void noFolderNothingFound();

private:
    // A write of after over the file (holding before) that was cut off: its record is left by a journal that
    // is gone, as a killed process leaves it. Empty where it could not be made.
    static QString recordedWrite(const QString& folder, const QString& path, const QByteArray& before,
                                 const QByteArray& after);
};

// The identity is taken after the old content is on disk, so that it is the identity of the very
// file the later steps change or replace.
QString TestInterruptedWrites::recordedWrite(const QString& folder, const QString& path,
                                             const QByteArray& before, const QByteArray& after)
{
    if (!writeBytes(path, before))
        return QString();
    // Local on purpose: its destruction on return is what turns the record into one of a process
    // that is gone. Returning or keeping the journal would make resolve skip the record.
    InPlaceJournal journal(folder);
    InPlaceJournal::Entry entry;
    QString error;
    if (!journal.begin(path, identityOf(path), before, after, &entry, &error)) {
        qWarning("no record: %s", qPrintable(error));
        return QString();
    }
    // The base is the common stem from which recordPath, copyPath and partPath derive the names of
    // the files belonging to this write.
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

    // 10,000 new bytes and then old ones from the same offset, 21,000 in all. With blocks of 8192
    // the cut lies 1808 bytes into the second block, so that block is a mix of both contents.
    const QByteArray cutInABlock = newText.left(10000) + oldText.mid(10000);
    // Both edits lie past the cut at 10,000, where an untouched file would still hold old bytes.
    // Three bytes replace three, so the size stays 21,000 and only the content can tell that
    // somebody edited the file.
    const QByteArray edited = QByteArray(cutInABlock).replace(15000, 3, "xyz").replace(20000, 3, "xyz");
    QTest::newRow("not begun") << oldText << newText << QStringLiteral("nothing") << oldText << Kind::WasOld
                               << oldText;
    QTest::newRow("ended") << oldText << newText << QStringLiteral("nothing") << newText << Kind::WasNew
                           << newText;
    QTest::newRow("cut off within a block")
        << oldText << newText << QStringLiteral("nothing") << cutInABlock << Kind::PutBack << oldText;
    // The other side of the case above: the first 8192 bytes are new, the rest is old, and no
    // block is mixed.
    QTest::newRow("cut off at a block's end")
        << oldText << newText << QStringLiteral("nothing") << newText.left(8192) + oldText.mid(8192)
        << Kind::PutBack << oldText;
    // 25,000 bytes lie between the old 21,000 and the new 30,000, so no old byte is left in the
    // file. Putting it back needs the copy and has to shorten the file too.
    QTest::newRow("cut off past the old end")
        << oldText << newText << QStringLiteral("nothing") << newText.left(25000) << Kind::PutBack << oldText;
    // The roles are swapped: 21,000 bytes of the shorter content are written and the last 9000 of
    // the longer one still follow. The size is still that of the old content, 30,000.
    QTest::newRow("shorter content written, not yet cut short")
        << newText << oldText << QStringLiteral("nothing") << oldText + newText.mid(oldText.size())
        << Kind::PutBack << newText;
    // Writing nothing changes no byte before the file is cut short, so the state equals the old
    // content and is told as WasOld, not as PutBack.
    QTest::newRow("to empty, not yet cut short")
        << oldText << QByteArray() << QStringLiteral("nothing") << oldText.mid(0) << Kind::WasOld << oldText;
    // Here the old content is empty, so putting it back means cutting the 5000 bytes down to none.
    QTest::newRow("from empty, cut off") << QByteArray() << newText << QStringLiteral("nothing")
                                         << newText.left(5000) << Kind::PutBack << QByteArray();
    QTest::newRow("edited after the cut")
        << oldText << newText << QStringLiteral("nothing") << edited << Kind::Changed << edited;
    QTest::newRow("edited to another size")
        << oldText << newText << QStringLiteral("nothing") << QByteArray("edited by hand\n") << Kind::Changed
        << QByteArray("edited by hand\n");
    // The same bytes as in the row cut off within a block, which is put back. Only the file's
    // identity differs, and that alone must keep the start from writing over it.
    QTest::newRow("replaced by another file")
        << oldText << newText << QStringLiteral("replaced") << cutInABlock << Kind::Changed << cutInABlock;
    // The two empty contents are placeholders: the test neither writes the first nor compares the
    // second when the file is gone.
    QTest::newRow("gone") << oldText << newText << QStringLiteral("gone") << QByteArray() << Kind::Missing
                          << QByteArray();
    QTest::newRow("damaged record") << oldText << newText << QStringLiteral("damaged record") << cutInABlock
                                    << Kind::Damaged << cutInABlock;
    QTest::newRow("damaged copy") << oldText << newText << QStringLiteral("damaged copy") << cutInABlock
                                  << Kind::Damaged << cutInABlock;
    QTest::newRow("copy gone") << oldText << newText << QStringLiteral("copy gone") << cutInABlock
                               << Kind::Damaged << cutInABlock;
    // A file that holds the complete new content needs no old copy, so the missing copy does not
    // make this Damaged as it does in the row above.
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
    // Replacing gives the name to a new file, while setInPlace keeps the identity that was
    // recorded. Using the wrong one would turn a PutBack row into a Changed one, or the reverse.
    if (happened == QLatin1String("replaced"))
        QVERIFY(replaceByAnotherFile(path, found));
    else if (happened == QLatin1String("gone"))
        QVERIFY(QFile::remove(path));
    else
        QVERIFY(setInPlace(path, found));
    if (happened == QLatin1String("damaged record")) {
        // Cut to half its length, the record is there under its full name but incomplete.
        QFile record(InPlaceJournal::recordPath(base));
        QVERIFY(record.open(QIODevice::ReadWrite) && record.resize(record.size() / 2));
    } else if (happened == QLatin1String("damaged copy")) {
        // Three bytes in place of the whole copy, so it matches the old content neither in size
        // nor in bytes.
        QVERIFY(setInPlace(InPlaceJournal::copyPath(base), "OLD"));
    } else if (happened == QLatin1String("copy gone")) {
        QVERIFY(QFile::remove(InPlaceJournal::copyPath(base)));
    }

    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    // Has to come before the calls of first(), which must not be made on an empty vector. QCOMPARE
    // leaves the test when it fails.
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(resolved.first().kind, kind);
    // No path is asked for when the record itself was cut in half, since it may no longer tell
    // which file it was about.
    if (happened != QLatin1String("damaged record"))
        QCOMPARE(resolved.first().path, path);
    if (kind == Kind::Missing)
        QVERIFY2(!QFile::exists(path), "a file was made where the gone one was");
    else
        QVERIFY2(readBytes(path) == left,
                 qPrintable(QStringLiteral("%1 bytes left").arg(readBytes(path).size())));
    // Whatever the outcome, the record and its copy must be out of the folder itself, or the next
    // start would come upon them again.
    QCOMPARE(filesIn(folder), QStringList());

    const QString kept = folder + QStringLiteral("/kept");
    // Three outcomes: the old content is kept as one file when the original is changed or gone,
    // the record's own files are kept when they are damaged, and nothing is kept when the file is
    // whole again.
    switch (kind) {
    case Kind::Changed:
    case Kind::Missing:
        QCOMPARE(QFileInfo(resolved.first().copy).absolutePath(), kept);
        QVERIFY2(resolved.first().copy.endsWith(QStringLiteral(" a.txt")), qPrintable(resolved.first().copy));
        QVERIFY(readBytes(resolved.first().copy) == before);
        QCOMPARE(filesIn(kept).size(), 1);
        break;
    case Kind::Damaged:
        // For a damaged record, copy names the folder of kept files and not a single file. The
        // record lies there under its old file name.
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
        // The inner scope sets how long the journal lives. Inside it the half-written file must
        // stay exactly as it is; after it the same record is that of a dead process.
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
    // Nothing but the journal's end has changed since the call above that found nothing, so the
    // different result comes from that alone.
    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(resolved.first().kind, Kind::PutBack);
    QVERIFY(readBytes(path) == oldText);
}

// The old content cannot be written now: the file stays as it is, and the record for the next start.
void TestInterruptedWrites::fileThatCannotBeWrittenKeepsItsRecord()
{
    // An empty base means that the user running the test has no means to make a file unwritable,
    // so the case cannot be set up.
    const QString lockable = WriteLock::lockableBase();
    if (lockable.isEmpty())
        QSKIP("no way to make a file unwritable for this user here (root, and no immutable attribute)");
    QTemporaryDir dir(lockable + QStringLiteral("/interrupted-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    // Record and half-written state are made before the lock is taken, because both steps write to
    // the file.
    const QString base = recordedWrite(folder, path, oldText, newText);
    QVERIFY(!base.isEmpty());
    const QByteArray cut = newText.left(10000) + oldText.mid(10000);
    QVERIFY(setInPlace(path, newText.left(10000) + oldText.mid(10000)));
    {
        // Held only within this scope. The second resolve has to run after its release, and so
        // does the removal of the temporary folder.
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
    // Shows that the failed attempt lost nothing: the record and copy left in place are enough to
    // restore all 21,000 bytes.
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
    // Gives the finished record the name it has while still being written, which recreates the
    // state just before the last step of begin.
    QVERIFY(QFile::rename(InPlaceJournal::recordPath(base), InPlaceJournal::partPath(base)));
    // A file that does not belong to the journal, to show that tidying up removes only the
    // journal's own leftovers.
    QVERIFY(writeBytes(folder + QStringLiteral("/notes.txt"), "the user's own"));

    QCOMPARE(InterruptedWrites::resolve(folder).size(), 0);
    QCOMPARE(filesIn(folder), QStringList{QStringLiteral("notes.txt")});
    QVERIFY(readBytes(path) == oldText);
}

// The old content of a file only its owner may read is read by no one else from the recovery folder either:
// a folder of the user's own that others may read is made private, and every file in it is the user's
// alone, whatever the mask.
void TestInterruptedWrites::recoveryFilesAreTheUsersAloneWhateverTheMask()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    QVERIFY(QDir().mkdir(folder));
    // Set by chmod because the mode given by mkdir depends on the process mask. At 0755 others may
    // read the folder, which begin has to narrow to 0700.
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    // With a mask of 0 nothing is taken off the modes that the code asks for, so a 0600 found
    // below comes from the journal itself and not from a strict mask of the user running the test.
    const ProcessMask mask(0);
    const QString path = dir.filePath(QStringLiteral("secret.txt"));
    const QByteArray secret = "password=hunter2\n";
    QVERIFY(writeBytes(path, secret));
    QVERIFY(chmod(QFile::encodeName(path).constData(), 0600) == 0);
    QString base;
    {
        InPlaceJournal journal(folder);
        InPlaceJournal::Entry entry;
        QString error;
        QVERIFY2(journal.begin(path, identityOf(path), secret, "password=*\n", &entry, &error),
                 qPrintable(error));
        base = entry.base;
    }
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(InPlaceJournal::copyPath(base)), mode_t(0600));
    QCOMPARE(modeOf(InPlaceJournal::recordPath(base)), mode_t(0600));

    // Changed since: the old content stays for the user, as private.
    QVERIFY(setInPlace(path, "edited\n"));
    // The file now holds neither the old nor the new content, so its old content goes to the
    // folder of kept files. That folder and the copy in it need the same narrow modes as the
    // journal's files.
    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(resolved.first().kind, Kind::Changed);
    QCOMPARE(readBytes(resolved.first().copy), secret);
    QCOMPARE(modeOf(QFileInfo(resolved.first().copy).absolutePath()), mode_t(0700));
    QCOMPARE(modeOf(resolved.first().copy), mode_t(0600));
#else
    QSKIP("modes are POSIX; on Windows the folder takes its parent's access list");
#endif
}

// A recovery folder that another user could change (its own or any folder on the way to it, or a link there)
// is neither written to nor read: its records could be another user's, naming any file and the content to
// put there. Refused with the reason, naming the folder or link; a folder of the user's own is used.
void TestInterruptedWrites::foreignRecoveryFolderIsRefused_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("real");  // where the folder is made, below the test's folder
    QTest::addColumn<QString>("named"); // in the reason; empty: the folder is used
    QTest::addColumn<QString>("reason");

    // The strings pass through fromUtf8 because the reasons hold Chinese text, which a conversion
    // from Latin-1 would garble.
    const auto row = [](const char* name, const char* layout, const char* real, const char* named,
                        const char* reason) {
        QTest::newRow(name) << QString::fromUtf8(layout) << QString::fromUtf8(real)
                            << QString::fromUtf8(named) << QString::fromUtf8(reason);
    };
    // Says that it belongs to another user, with user ID 1234. The number has to match the one
    // given to chown and lchown in the test, as the whole reason is compared.
    const char* const theirs = "属于其他用户（用户 ID 1234）";
    row("others may write to it", "others may write", "recovery", "recovery",
        "其他用户可以写入（权限 0777）");
    // The folder itself is fine here, but whoever may write to its parent could swap it for
    // another. The reason therefore names the parent and its mode, 0775.
    row("the group may write to a folder on the way", "group may write above", "shared/recovery", "shared",
        "其他用户可以写入（权限 0775）");
    row("the user's private group may write to a folder on the way", "private group may write above",
        "shared/recovery", "", "");
    row("another user's", "another user's", "recovery", "recovery", theirs);
    row("in another user's folder", "in another user's", "shared/recovery", "shared", theirs);
    row("through another user's link in a shared folder", "through another user's link", "shared/recovery",
        "public/data", theirs);
    // The link and its target are both the user's own, yet a link in the place of the folder
    // itself is refused. The last row shows that an own link further up the path is accepted.
    row("a link", "a link", "elsewhere/recovery", "recovery", "是链接");
    row("own folder that others may read", "others may read", "recovery", "", "");
    // The sticky bit lets only the owner of an entry, of the folder or root rename or remove it,
    // so others who may write to the shared folder cannot swap the recovery folder.
    row("own folder in a shared folder under the sticky bit", "in a sticky folder", "shared/recovery", "",
        "");
    row("through an own link in a shared folder", "through an own link", "shared/recovery", "", "");
}

void TestInterruptedWrites::foreignRecoveryFolderIsRefused()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, layout);
    QFETCH(QString, real);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    // Only root can give a file to another user, or to a group that the caller is not in. The
    // remaining layouts need no more than the user's own rights.
    if ((layout.contains(QLatin1String("another user")) ||
         layout == QLatin1String("group may write above")) &&
        geteuid() != 0)
        QSKIP("giving a folder to another user or group needs root");
    if (layout == QLatin1String("private group may write above") && !hasPrivateGroup())
        QSKIP("this user's primary group is not a group of the user's own");
    QTemporaryDir dir;
    // Returns the bytes by value. The constData() pointers below stay valid because the temporary
    // lives until the end of the full expression that holds the system call.
    const auto at = [&](const char* name) { return QFile::encodeName(dir.filePath(QLatin1String(name))); };
    // The record is made where all is as it should be, then the layout is changed under it.
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(real)).absolutePath()));
    const QString base = recordedWrite(dir.filePath(real), path, oldText, newText);
    QVERIFY(!base.isEmpty());
    const QByteArray cut = newText.left(10000) + oldText.mid(10000);
    QVERIFY(setInPlace(path, cut));
    // The default for layouts whose folder lies directly in the test's folder. In the layout with
    // a link this is the link, while the record was made in the target behind it.
    QString folder = dir.filePath(QStringLiteral("recovery"));
    if (layout == QLatin1String("others may write"))
        QVERIFY(chmod(at("recovery").constData(), 0777) == 0);
    else if (layout == QLatin1String("others may read"))
        QVERIFY(chmod(at("recovery").constData(), 0755) == 0);
    else if (layout == QLatin1String("group may write above"))
        QVERIFY(chmod(at("shared").constData(), 0775) == 0 && chown(at("shared").constData(), -1, 1234) == 0);
    else if (layout == QLatin1String("private group may write above"))
        QVERIFY(chmod(at("shared").constData(), 0775) == 0);
    else if (layout == QLatin1String("another user's"))
        QVERIFY(chown(at("recovery").constData(), 1234, 1234) == 0);
    else if (layout == QLatin1String("in another user's"))
        QVERIFY(chown(at("shared").constData(), 1234, 1234) == 0);
    else if (layout == QLatin1String("in a sticky folder"))
        QVERIFY(chmod(at("shared").constData(), 01777) == 0);
    else if (layout == QLatin1String("a link"))
        QVERIFY(symlink(at("elsewhere/recovery").constData(), at("recovery").constData()) == 0);
    // The link's target is relative to the folder holding the link, so public/data leads to shared
    // and public/data/recovery to the folder with the record. lchown changes the owner of the link
    // itself; chown would follow it and change shared.
    if (layout.startsWith(QLatin1String("through"))) {
        QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("public"))));
        QVERIFY(chmod(at("public").constData(), 01777) == 0);
        QVERIFY(symlink("../shared", at("public/data").constData()) == 0);
        if (layout.contains(QLatin1String("another user")))
            QVERIFY(lchown(at("public/data").constData(), 1234, 1234) == 0);
        folder = dir.filePath(QStringLiteral("public/data/recovery"));
    } else if (real.startsWith(QLatin1String("shared"))) {
        folder = dir.filePath(real);
    }
    // Listed before resolve and begin run, so that the comparison at the end covers both: neither
    // may add, remove or rename a file in a refused folder.
    const QStringList recorded = filesIn(folder);

    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    InPlaceJournal journal(folder);
    InPlaceJournal::Entry entry;
    QString error;
    // Comes after resolve, so the old content is read afresh: where the folder is used, the file
    // has been put back by now; where it is refused, it still holds the cut state.
    const bool begun = journal.begin(path, identityOf(path), readBytes(path), newText, &entry, &error);
    QCOMPARE(resolved.size(), 1);
    if (named.isEmpty()) {
        QCOMPARE(resolved.first().kind, Kind::PutBack);
        QVERIFY2(begun, qPrintable(error));
        // Also covers the row that starts at 0755: a folder of the user's own is narrowed, not
        // refused.
        QCOMPARE(modeOf(folder), mode_t(0700));
        return;
    }
    // For the first row this gives the full path of recovery, a colon with a space, and the text
    // with mode 0777. Both resolve and begin have to report exactly this string.
    const QString expected = dir.filePath(named) + QStringLiteral(": ") + reason;
    QCOMPARE(resolved.first().kind, Kind::FolderRefused);
    QCOMPARE(resolved.first().path, folder);
    QCOMPARE(resolved.first().detail, expected);
    QVERIFY(!begun);
    QCOMPARE(error, expected);
    QVERIFY(readBytes(path) == cut);
    QCOMPARE(filesIn(folder), recorded);
#else
    QSKIP("owners and modes are POSIX; on Windows the folder takes its parent's access list");
#endif
}

// A file's own name may take all the room a name has: what is kept of it gets a name cut short to fit, is
// told once, and is not found again at the next start.
void TestInterruptedWrites::keptCopyOfALongNameFits()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    // 251 letters and the four of the ending make 255, the usual limit for a name on Unix file
    // systems. With the record's name and a space put in front, a kept copy cannot hold it in
    // full.
    const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".txt");
    const QString path = dir.filePath(name);
    const QString base = recordedWrite(folder, path, oldText, newText);
    QVERIFY(!base.isEmpty());
    QVERIFY(setInPlace(path, "edited by hand\n"));

    warningsSeen.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    const QVector<Found> resolved = InterruptedWrites::resolve(folder);
    // Restored before the first check, because a failing QCOMPARE returns at once and would leave
    // the collecting handler installed for the tests that follow.
    qInstallMessageHandler(previous);
    QCOMPARE(warningsSeen, QStringList());
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(resolved.first().kind, Kind::Changed);
    const QFileInfo kept(resolved.first().copy);
    QCOMPARE(kept.absolutePath(), folder + QStringLiteral("/kept"));
    // The front of the name has to survive the shortening: the record's stem, a space and the
    // start of the file's own name, by which the user can recognise it.
    QVERIFY2(kept.fileName().startsWith(QFileInfo(base).fileName() + QStringLiteral(" nnnn")),
             qPrintable(kept.fileName()));
    QVERIFY(readBytes(kept.filePath()) == oldText);
    QCOMPARE(filesIn(folder), QStringList());
    QCOMPARE(InterruptedWrites::resolve(folder).size(), 0);
#else
    QSKIP("the path to a file of so long a name is longer than the system's calls take without a prefix");
#endif
}

// The recovery folder's disk fills up part-way through the copy of the old content: the reason is the
// system's, not a count of bytes.
void TestInterruptedWrites::fullRecoveryVolumeGivesTheSystemsReason_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::newRow("content held") << false;
    QTest::newRow("content streamed") << true;
}

void TestInterruptedWrites::fullRecoveryVolumeGivesTheSystemsReason()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, streamed);
    if (geteuid() != 0)
        QSKIP("mounting a full file system needs root");
    QTemporaryDir dir;
    const QString volume = dir.filePath(QStringLiteral("volume"));
    // Declared after dir and so destroyed before it, which keeps the temporary folder from being
    // removed while the volume object is still alive.
    const Tmpfs tmpfs(volume, QStringLiteral("512k"));
    if (!tmpfs.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + tmpfs.error()));
    // The filler takes all but 64 KiB of the volume. The old content of 1,050,000 bytes therefore
    // starts to fit and runs out of room part-way, instead of failing at the first byte.
    const qint64 room = 64 * 1024;
    QVERIFY(writeBytes(volume + QStringLiteral("/filler"),
                       QByteArray(int(QStorageInfo(volume).bytesAvailable() - room), 'f')));
    const QString folder = volume + QStringLiteral("/recovery");
    // The file itself lies outside the small volume, so only the journal's copy can run out of
    // room.
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray large = oldText.repeated(50); // 1 MB
    QVERIFY(writeBytes(path, large));

    InPlaceJournal journal(folder);
    InPlaceJournal::Entry entry;
    QString error;
    bool begun = false;
    // begin has two forms, one given both contents in memory and one given an open device with the
    // facts of both contents. Each writes the copy its own way, so each has to report the full
    // volume.
    if (streamed) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        ContentFacts previous;
        QVERIFY(ContentFacts::ofDevice(old, &previous, &error));
        begun =
            journal.begin(path, identityOf(path), old, previous, ContentFacts::of(newText), &entry, &error);
    } else {
        begun = journal.begin(path, identityOf(path), large, newText, &entry, &error);
    }
    QVERIFY(!begun);
    QCOMPARE(error, FileSystemCalls::errorText(ENOSPC));
    // The half-written copy must be gone too: no name containing .old may remain, as it would go
    // on using up room on a full volume.
    QCOMPARE(filesIn(folder).filter(QStringLiteral(".old")), QStringList());
#else
    QSKIP("mounting is POSIX");
#endif
}

// The usual start, with no write ever recorded: a missing folder is no error, and looking for
// records must not create it.
void TestInterruptedWrites::noFolderNothingFound()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    QCOMPARE(InterruptedWrites::resolve(folder).size(), 0);
    QVERIFY2(!QFileInfo::exists(folder), "a start that found nothing made the folder");
}

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestInterruptedWrites)
#include "tst_interruptedwrites.moc"
