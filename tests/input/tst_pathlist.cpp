/*
 * Checks that PathList keeps paths in the order they were added and takes an existing file once,
 * whichever spelling, symbolic link or hard link names it; paths to nothing are compared as
 * strings. The tests that need files make them below one temporary folder shared by the whole
 * class, so each keeps to names of its own. Links are made where a test needs them, and the test
 * is skipped if the system has none. Both ways of adding are covered, one path at a time and a
 * whole batch, and they must agree.
 */
#include "pathlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <system_error>

namespace {

// Returns false if the link cannot be made, which includes the case that its name is already
// taken.
bool makeHardLink(const QString& existing, const QString& link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    std::error_code code;
    // toStdString gives UTF-8, which u8path expects on every platform. Passing the error code
    // makes a failure come back as a value instead of an exception.
    std::filesystem::create_hard_link(std::filesystem::u8path(existing.toStdString()),
                                      std::filesystem::u8path(link.toStdString()), code);
    return !code;
}

} // namespace

// The ordered, duplicate-free list of one mode's files.
class TstPathList : public QObject
{
    Q_OBJECT

private slots:
    void keepsOrderFirstOccurrenceWins();
    void sameFileTwice_data();
    void sameFileTwice();
    void otherLetterCase();
    void missingPathsCompareAsStrings();
    void removeAndClearForgetEntries();
    void batchMatchesOneByOne();
    void hardLinksInOneBatch();

private:
    // Lives as long as the test object, so files made for one row or test are still there for the
    // next.
    QTemporaryDir m_dir;
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    void makeFile(const QString& relative) const;
};

// Makes an empty file. One that exists is emptied but not replaced, so hard links made to it for
// an earlier row still name the same file.
void TstPathList::makeFile(const QString& relative) const
{
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path(relative)));
}

void TstPathList::keepsOrderFirstOccurrenceWins()
{
    PathList list;
    const QStringList added{QStringLiteral("/b/one.txt"), QStringLiteral("/a/two.txt"),
                            QStringLiteral("/b/one.txt"), QStringLiteral("/c/three"),
                            QStringLiteral("/a/two.txt")};
    QList<bool> results;
    for (const QString& p : added)
        results << list.add(p);
    // The inner parentheses are needed: the preprocessor does not treat braces as grouping and
    // would take the commas for further macro arguments. A repeated path gives false and leaves
    // the first one in its place.
    QCOMPARE(results, (QList<bool>{true, true, false, true, false}));
    QCOMPARE(list.paths(), (QStringList{QStringLiteral("/b/one.txt"), QStringLiteral("/a/two.txt"),
                                        QStringLiteral("/c/three")}));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(1), QStringLiteral("/a/two.txt"));
}

void TstPathList::sameFileTwice_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Marks the rows that cannot run without symbolic links; the other spellings and the hard
    // links do not depend on them.
    QTest::addColumn<bool>("needsLinks");
    QTest::newRow("link to the file") << QStringLiteral("real/a.txt") << QStringLiteral("alias.txt") << true;
    QTest::newRow("link first") << QStringLiteral("alias.txt") << QStringLiteral("real/a.txt") << true;
    QTest::newRow("through a folder link")
        << QStringLiteral("real/a.txt") << QStringLiteral("folderlink/a.txt") << true;
    QTest::newRow("dot-dot spelling")
        << QStringLiteral("real/a.txt") << QStringLiteral("real/../real/a.txt") << false;
    QTest::newRow("double slash") << QStringLiteral("real/a.txt") << QStringLiteral("real//a.txt") << false;
    QTest::newRow("hard link") << QStringLiteral("real/a.txt") << QStringLiteral("hard/a2.txt") << false;
    QTest::newRow("hard link first") << QStringLiteral("hard/a2.txt") << QStringLiteral("real/a.txt")
                                     << false;
}

void TstPathList::sameFileTwice()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, needsLinks);
    makeFile(QStringLiteral("real/a.txt"));
    // Later rows find the links of the first one and do not try to make them again.
    if (!QFileInfo::exists(path(QStringLiteral("alias.txt")))) {
        QFile::link(path(QStringLiteral("real/a.txt")), path(QStringLiteral("alias.txt")));
        QFile::link(path(QStringLiteral("real")), path(QStringLiteral("folderlink")));
    }
    // On Windows QFile::link makes shell shortcuts, files of their own that lead nowhere for the system.
    const bool linked = QFileInfo(path(QStringLiteral("alias.txt"))).isSymLink() &&
                        QFileInfo(path(QStringLiteral("folderlink"))).isSymLink();
    if (!linked && needsLinks)
        QSKIP("symbolic links are not available here");
    const QString hardLink = QStringLiteral("hard/a2.txt");
    // The hard link is made just for the rows that name it, and once: a second attempt would fail
    // on the existing name and skip the row for no reason.
    if ((first == hardLink || second == hardLink) && !QFileInfo::exists(path(hardLink)) &&
        !makeHardLink(path(QStringLiteral("real/a.txt")), path(hardLink)))
        QSKIP("hard links are not available here");
    PathList list;
    QVERIFY(list.add(path(first)));
    QVector<PathList::Duplicate> duplicates;
    QVERIFY2(!list.add(path(second), &duplicates),
             qPrintable(second + QStringLiteral(" names a listed file again")));
    QCOMPARE(list.paths(), QStringList{path(first)});
    QCOMPARE(duplicates.size(), 1);
    // Both names come back as they were given, not resolved to a common path, so the user can
    // recognise them.
    QCOMPARE(duplicates[0].path, path(second));
    QCOMPARE(duplicates[0].listedAs, path(first));
}

// A folder holding one file under two names, and another file: the batch takes the file once and says which
// name it left out; once the listed name is removed, the other may be listed.
void TstPathList::hardLinksInOneBatch()
{
    makeFile(QStringLiteral("hl/x.txt"));
    makeFile(QStringLiteral("hl/z.txt"));
    if (!makeHardLink(path(QStringLiteral("hl/x.txt")), path(QStringLiteral("hl/y.txt"))))
        QSKIP("hard links are not available here");
    // y.txt is x.txt under another name, z.txt a different file, and the last entry repeats the
    // first path. Two of the four are taken, and both others are reported as listed under x.txt.
    const QStringList all{path(QStringLiteral("hl/x.txt")), path(QStringLiteral("hl/y.txt")),
                          path(QStringLiteral("hl/z.txt")), path(QStringLiteral("hl/x.txt"))};
    PathList list;
    QVector<PathList::Duplicate> duplicates;
    QCOMPARE(list.add(all, &duplicates), 2);
    QCOMPARE(list.paths(), (QStringList{all[0], all[2]}));
    QCOMPARE(duplicates.size(), 2);
    QCOMPARE(duplicates[0].path, all[1]);
    QCOMPARE(duplicates[0].listedAs, all[0]);
    QCOMPARE(duplicates[1].path, all[3]);
    QCOMPARE(duplicates[1].listedAs, all[0]);
    // Takes x.txt out and leaves z.txt. The list must forget the identity of the file along with
    // its path, or y.txt would still be refused.
    list.removeAt(0);
    QVERIFY2(list.add(all[1]), "the other name of a removed file can be listed");
    QVERIFY2(!list.add(all[0]), "and then the first name is the same file again");
}

void TstPathList::otherLetterCase()
{
    makeFile(QStringLiteral("case/note.txt"));
    PathList list;
    QVERIFY(list.add(path(QStringLiteral("case/note.txt"))));
    const QString otherCase = path(QStringLiteral("case/NOTE.TXT"));
    // Where the file system ignores case, the other spelling opens the same file; elsewhere it names none.
    const bool sameFile = QFileInfo::exists(otherCase);
    // Adding succeeds exactly when the other spelling does not open the listed file, so the test
    // holds on both kinds of file system.
    QCOMPARE(list.add(otherCase), !sameFile);
}

void TstPathList::missingPathsCompareAsStrings()
{
    // Without a file there is no identity to compare. The double slash thus makes a second entry
    // here, while sameFileTwice refuses the same spelling for a file that exists.
    PathList list;
    QVERIFY(list.add(path(QStringLiteral("missing/a.txt"))));
    QVERIFY2(list.add(path(QStringLiteral("missing//a.txt"))), "a path to nothing is only a string");
    QVERIFY(!list.add(path(QStringLiteral("missing/a.txt"))));
    QCOMPARE(list.size(), 2);
}

void TstPathList::removeAndClearForgetEntries()
{
    makeFile(QStringLiteral("rm/a.txt"));
    makeFile(QStringLiteral("rm/b.txt"));
    PathList list;
    list.add(path(QStringLiteral("rm/a.txt")));
    list.add(path(QStringLiteral("rm/b.txt")));
    // An index outside the list, past the end or negative, changes nothing.
    list.removeAt(5);
    list.removeAt(-1);
    QCOMPARE(list.size(), 2);
    list.removeAt(0);
    QCOMPARE(list.paths(), QStringList{path(QStringLiteral("rm/b.txt"))});
    // Uses another spelling on purpose: it would be refused if the list had dropped the path but
    // still remembered the file.
    QVERIFY2(list.add(path(QStringLiteral("rm/../rm/a.txt"))), "a removed file can be listed again");
    // b.txt is still listed at this point, so adding it again below succeeds only if clear()
    // forgets files as well as paths.
    list.clear();
    QVERIFY(list.isEmpty());
    QVERIFY(list.add(path(QStringLiteral("rm/b.txt"))));
}

void TstPathList::batchMatchesOneByOne()
{
    makeFile(QStringLiteral("batch/real/a.txt"));
    makeFile(QStringLiteral("batch/real/b.txt"));
    makeFile(QStringLiteral("batch/other/a.txt"));
    // The last condition catches systems where link() succeeds but makes a shortcut, through which
    // no file below batch/linked could be reached.
    const bool linked =
        QFile::link(path(QStringLiteral("batch/real")), path(QStringLiteral("batch/linked"))) &&
        QFile::link(path(QStringLiteral("batch/real/b.txt")),
                    path(QStringLiteral("batch/other/b-alias.txt"))) &&
        QFileInfo(path(QStringLiteral("batch/linked"))).isSymLink();
    if (!linked)
        QSKIP("symbolic links are not available here");
    // Six of the twelve are new: linked/b.txt, real/a.txt, other/a.txt, both spellings of
    // missing.txt, and the folder real. The alias, real/b.txt, linked/a.txt, the dot-dot spelling,
    // the folder link and the repeated last path name something already listed.
    const QStringList mixed{path(QStringLiteral("batch/linked/b.txt")),
                            path(QStringLiteral("batch/real/a.txt")),
                            path(QStringLiteral("batch/other/a.txt")),
                            path(QStringLiteral("batch/other/b-alias.txt")),
                            path(QStringLiteral("batch/real/b.txt")),
                            path(QStringLiteral("batch/linked/a.txt")),
                            path(QStringLiteral("batch/missing.txt")),
                            path(QStringLiteral("batch/./missing.txt")),
                            path(QStringLiteral("batch/real/../real/a.txt")),
                            path(QStringLiteral("batch/real")),
                            path(QStringLiteral("batch/linked")),
                            path(QStringLiteral("batch/real/a.txt"))};

    PathList oneByOne;
    int addedOneByOne = 0;
    for (const QString& p : mixed)
        addedOneByOne += oneByOne.add(p) ? 1 : 0;
    PathList batch;
    QCOMPARE(batch.add(mixed), addedOneByOne);
    QCOMPARE(batch.paths(), oneByOne.paths());
    // Spelled out as well, since the comparison above would pass if both ways of adding made the
    // same mistake.
    QCOMPARE(
        batch.paths(),
        (QStringList{path(QStringLiteral("batch/linked/b.txt")), path(QStringLiteral("batch/real/a.txt")),
                     path(QStringLiteral("batch/other/a.txt")), path(QStringLiteral("batch/missing.txt")),
                     path(QStringLiteral("batch/./missing.txt")), path(QStringLiteral("batch/real"))}));
    // The batch must also be checked against what the list already holds, not just within itself.
    QCOMPARE(batch.add(mixed), 0);
}

QTEST_GUILESS_MAIN(TstPathList)
#include "tst_pathlist.moc"
