/*
 * Builds real folder trees in temporary folders and checks what FolderScan makes of them: which
 * names count, in what order they come, how links are followed, and what is left out or reported.
 * A typical test makes its tree with makeTree, adds links or odd entries, runs the scan, and
 * compares the files with relative names that below() has made absolute. Skipped entries go
 * through described(), so that a data row can state a whole report as one string. The lists are
 * compared element by element, so the order of the expected names is checked too. Where the
 * platform cannot provide what a test needs, the test skips itself.
 */
#include "folderscan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The scan behind the folder import, on real folders.
class TstFolderScan : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs these by name: the function ending in _data fills a table, then the slot
    // without the ending runs once for each row of it.
    void textSuffix_data();
    void textSuffix();
    void scan_data();
    void scan();
    void onlyExactSuffixCounts();
    void patterns_data();
    void patterns();
    void linkToFileCountsAsFile();
    void folderLinkLoopEnds_data();
    void folderLinkLoopEnds();
    void missingFolderFindsNothing();
    void linksFollowedWithinTheRoots_data();
    void linksFollowedWithinTheRoots();
    void linkIntoAnotherRootIsFollowed();
    void namesNotInTheSystemEncodingReported_data();
    void namesNotInTheSystemEncodingReported();
    void pathTooLongReported();
    void unreadableFolderReported();
    void leftOutFolders_data();
    void leftOutFolders();

private:
    // Creates the files and folders (names ending in "/") below root.
    static void makeTree(const QString& root, const QStringList& entries);
    // Skips the test where the file system has no symbolic links.
    static bool makeLink(const QString& target, const QString& link);
    // Puts root and a slash before each name: "/t" and "a.txt" give "/t/a.txt". The given order is
    // kept, since callers compare the result with the order of the scan.
    static QStringList below(const QString& root, const QStringList& relative);
    // Each skipped entry as "path below root: reason key".
    static QStringList described(const QString& root, const QVector<FileReport>& skipped);
};

// A path that is not below root is kept whole, so a report from a wrong place makes the comparison
// fail instead of being hidden.
QStringList TstFolderScan::described(const QString& root, const QVector<FileReport>& skipped)
{
    QStringList lines;
    for (const FileReport& report : skipped) {
        QString path = report.filePath;
        if (path.startsWith(root + QLatin1Char('/')))
            path = path.mid(root.size() + 1);
        lines << path + QStringLiteral(": ") + report.failure.key();
        // An extra line makes the list longer than expected, so a wrong status fails a test that
        // compares just these strings.
        if (report.status != FileReport::Status::Failed)
            lines << QStringLiteral("(not reported as failed)");
    }
    return lines;
}

// An entry such as "k/" gives an empty folder, one such as "k/x.txt" a file of four bytes along
// with its folders. A failed check marks the test as failed and leaves this helper with the rest
// of the tree unmade.
void TstFolderScan::makeTree(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY2(QDir().mkpath(path), qPrintable(path));
            continue;
        }
        // Opening a file for writing does not create its folders, so they have to exist first. For
        // a folder already there mkpath does nothing and succeeds.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Lives for one round of the loop; its destructor closes the file, so the content is
        // written out before the scan starts.
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
        file.write("text");
    }
}

bool TstFolderScan::makeLink(const QString& target, const QString& link)
{
    // A successful call is not enough, since on Windows it makes a shortcut file; the new entry
    // must also be seen as a link. On false the caller does the skipping, as QSKIP has to return
    // from the test function itself.
    return QFile::link(target, link) && QFileInfo(link).isSymLink();
}

QStringList TstFolderScan::below(const QString& root, const QStringList& relative)
{
    QStringList paths;
    for (const QString& name : relative)
        paths << root + QLatin1Char('/') + name;
    return paths;
}

// The suffix has to stand at the very end and in lower case; what comes before it does not matter.
void TstFolderScan::textSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isText");
    QTest::newRow("lower case") << QStringLiteral("a.txt") << true;
    QTest::newRow("upper case") << QStringLiteral("B.TXT") << false;
    QTest::newRow("mixed case") << QStringLiteral("c.Txt") << false;
    QTest::newRow("more after it") << QStringLiteral("d.txt.bak") << false;
    QTest::newRow("longer suffix") << QStringLiteral("e.text") << false;
    QTest::newRow("no dot") << QStringLiteral("atxt") << false;
    // The bare suffix passes this check of the string. Leaving out names that begin with a dot is
    // a separate rule of the scan, covered by the hidden row of scan_data.
    QTest::newRow("suffix only") << QStringLiteral(".txt") << true;
    QTest::newRow("too short") << QStringLiteral("txt") << false;
    QTest::newRow("empty") << QString() << false;
    // The dot in the folder name must not be taken for the start of the suffix, nor may letters
    // outside ASCII disturb the comparison.
    QTest::newRow("full path") << QStringLiteral("/x/y.z/中文.txt") << true;
}

void TstFolderScan::textSuffix()
{
    QFETCH(QString, name);
    QFETCH(bool, isText);
    QCOMPARE(FolderScan::hasTextSuffix(name), isText);
}

void TstFolderScan::scan_data()
{
    // The tree is given as makeTree takes it, the expected files in the order the scan must return
    // them.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("onlyRoot");
    QTest::addColumn<QStringList>("expected");

    // Serves as both tree and expected result. The folder B takes its place between a.txt and
    // c.txt with its files; an order by character code would put it first, as capitals come before
    // small letters.
    const QStringList subFolder{QStringLiteral("a.txt"), QStringLiteral("B/z.txt"), QStringLiteral("c.txt")};
    QTest::newRow("sub-folder sorts between files") << subFolder << false << subFolder;
    QTest::newRow("sub-folders passed over")
        << subFolder << true << QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt")};

    // Given out of order, so that the order of creation cannot pass for sorting. "one" comes
    // before "top.txt"; within it "a.txt" before "two", and within that "mid.txt" before "three".
    const QStringList deep{QStringLiteral("top.txt"), QStringLiteral("one/two/three/deep.txt"),
                           QStringLiteral("one/two/mid.txt"), QStringLiteral("one/a.txt")};
    QTest::newRow("every depth, depth first")
        << deep << false
        << QStringList{QStringLiteral("one/a.txt"), QStringLiteral("one/two/mid.txt"),
                       QStringLiteral("one/two/three/deep.txt"), QStringLiteral("top.txt")};

    // in.txt has no dot of its own; it is left out because the folder above it is hidden.
    const QStringList hidden{QStringLiteral(".hidden.txt"), QStringLiteral(".secret/in.txt"),
                             QStringLiteral("seen.txt")};
    QTest::newRow("hidden files and folders left out")
        << hidden << false << QStringList{QStringLiteral("seen.txt")};

    // y.txt is an empty folder. It would appear in the result if the scan went by the name alone.
    const QStringList folderNamedText{QStringLiteral("x.txt/inner.txt"), QStringLiteral("y.txt/")};
    QTest::newRow("folder named .txt is scanned, not listed")
        << folderNamedText << false << QStringList{QStringLiteral("x.txt/inner.txt")};
    // With sub-folders passed over, x.txt is not entered either, so even inner.txt is not found.
    QTest::newRow("folder named .txt never listed") << folderNamedText << true << QStringList();

    // The underscore shows how case is ignored: its code lies after the capitals and before the
    // small letters. That _u.txt comes first means names compare as if in small letters.
    const QStringList mixedCase{QStringLiteral("b.txt"), QStringLiteral("A.txt"), QStringLiteral("C/c.txt"),
                                QStringLiteral("_u.txt"), QStringLiteral("D.txt")};
    QTest::newRow("names sorted ignoring case")
        << mixedCase << false
        << QStringList{QStringLiteral("_u.txt"), QStringLiteral("A.txt"), QStringLiteral("b.txt"),
                       QStringLiteral("C/c.txt"), QStringLiteral("D.txt")};

    QTest::newRow("empty folder") << QStringList{QStringLiteral("empty/")} << false << QStringList();
}

void TstFolderScan::scan()
{
    QFETCH(QStringList, tree);
    QFETCH(bool, onlyRoot);
    QFETCH(QStringList, expected);
    // Removes the folder with all its content when it goes out of scope, so each row starts with
    // an empty one.
    const QTemporaryDir dir;
    makeTree(dir.path(), tree);
    QCOMPARE(FolderScan::textFiles(dir.path(), onlyRoot), below(dir.path(), expected));
}

// Much the same names as in textSuffix_data, this time read from a real folder. Name filters of
// QDir ignore letter case by default, so B.TXT and c.Txt would slip in if the scan relied on them
// unchanged.
void TstFolderScan::onlyExactSuffixCounts()
{
    const QTemporaryDir dir;
    makeTree(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("B.TXT"), QStringLiteral("c.Txt"),
                          QStringLiteral("d.txt.bak"), QStringLiteral("e.text")});
    QCOMPARE(FolderScan::textFiles(dir.path(), true), below(dir.path(), {QStringLiteral("a.txt")}));
}

// The rows share the tree that patterns() builds, so each expected list also shows which of its
// files the patterns must refuse.
void TstFolderScan::patterns_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<bool>("onlyRoot");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one pattern") << QStringList{QStringLiteral("*.md")} << false
                                 << QStringList{QStringLiteral("b.md"), QStringLiteral("sub/d.md")};
    // The question mark stands for exactly one character: c.csv matches and cc.csv does not.
    // sub/d.md fits the first pattern but lies in a sub-folder.
    QTest::newRow("two patterns, sub-folders passed over")
        << QStringList{QStringLiteral("*.md"), QStringLiteral("?.csv")} << true
        << QStringList{QStringLiteral("b.md"), QStringLiteral("c.csv")};
    QTest::newRow("letter case counts")
        << QStringList{QStringLiteral("*.TXT")} << false << QStringList{QStringLiteral("E.TXT")};
    // "a" does not find a.txt, as a pattern is not searched for inside the name.
    QTest::newRow("whole name must match") << QStringList{QStringLiteral("a")} << false << QStringList();
    // An empty list falls back to the rule for text files, with its letter case: E.TXT stays out.
    QTest::newRow("no pattern: .txt")
        << QStringList() << false << QStringList{QStringLiteral("a.txt"), QStringLiteral("sub/f.txt")};
}

void TstFolderScan::patterns()
{
    QFETCH(QStringList, patterns);
    QFETCH(bool, onlyRoot);
    QFETCH(QStringList, expected);
    const QTemporaryDir dir;
    makeTree(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("b.md"), QStringLiteral("c.csv"),
                          QStringLiteral("sub/d.md"), QStringLiteral("E.TXT"), QStringLiteral("sub/f.txt"),
                          QStringLiteral("cc.csv")});
    QCOMPARE(FolderScan::matchingFiles(dir.path(), onlyRoot, patterns), below(dir.path(), expected));
}

// The name of the link decides, not that of its target: alias.txt is listed though it leads to
// real.dat, and real.dat itself is not.
void TstFolderScan::linkToFileCountsAsFile()
{
    const QTemporaryDir dir;
    makeTree(dir.path(), {QStringLiteral("data/real.dat")});
    if (!makeLink(dir.path() + QStringLiteral("/data/real.dat"), dir.path() + QStringLiteral("/alias.txt")))
        QSKIP("symbolic links are not available here");
    // A link that leads nowhere is a system entry and left out.
    QFile::link(dir.path() + QStringLiteral("/gone"), dir.path() + QStringLiteral("/broken.txt"));
    QCOMPARE(FolderScan::textFiles(dir.path(), false), below(dir.path(), {QStringLiteral("alias.txt")}));
}

void TstFolderScan::folderLinkLoopEnds_data()
{
    QTest::addColumn<QString>("linkPath");
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QStringList>("expected");
    // An empty target stands for the scanned folder. Without a memory of folders already visited
    // the scan would go on through sub/back/sub/back and so forth, listing the same two files
    // again and again.
    QTest::newRow("link to the scanned folder")
        << QStringLiteral("sub/back") << QString()
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")};
    QTest::newRow("link to its own folder")
        << QStringLiteral("sub/self") << QStringLiteral("sub")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")};
    // The link sorts first, so the folder is scanned under the link's name and not again under its own.
    QTest::newRow("link sorting before its target")
        << QStringLiteral("0link") << QStringLiteral("sub")
        << QStringList{QStringLiteral("0link/b.txt"), QStringLiteral("a.txt")};
}

void TstFolderScan::folderLinkLoopEnds()
{
    QFETCH(QString, linkPath);
    QFETCH(QString, linkTarget);
    QFETCH(QStringList, expected);
    const QTemporaryDir dir;
    makeTree(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")});
    // The link is made after the tree, so its target already exists and the link can be seen as
    // leading to a folder.
    const QString target = linkTarget.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + linkTarget;
    if (!makeLink(target, dir.path() + QLatin1Char('/') + linkPath))
        QSKIP("symbolic links are not available here");
    QCOMPARE(FolderScan::textFiles(dir.path(), false), below(dir.path(), expected));
}

// A folder that does not exist gives an empty list, the same as a folder without text files.
void TstFolderScan::missingFolderFindsNothing()
{
    const QTemporaryDir dir;
    QCOMPARE(FolderScan::textFiles(dir.path() + QStringLiteral("/nowhere"), false), QStringList());
}

// The scanned folder is in/, where sub/hop.dat leads to out/secret.txt; out/ beside it is another user's
// tree.
void TstFolderScan::linksFollowedWithinTheRoots_data()
{
    QTest::addColumn<QString>("link");   // below in/
    QTest::addColumn<QString>("target"); // below the temporary folder
    QTest::addColumn<bool>("onlyRoot");
    QTest::addColumn<QStringList>("files");   // below in/
    QTest::addColumn<QStringList>("skipped"); // below in/, with the reason's key

    const QString a = QStringLiteral("a.txt");
    const QString b = QStringLiteral("sub/b.txt");
    // The alias sorts after a.txt because the dot comes before the letter l, and before the folder
    // sub.
    QTest::newRow("file link within")
        << "alias.txt"
        << "in/sub/b.txt" << false << QStringList{a, QStringLiteral("alias.txt"), b} << QStringList();
    QTest::newRow("file link out") << "evil.txt"
                                   << "out/secret.txt" << false << QStringList{a, b}
                                   << QStringList{QStringLiteral("evil.txt: link-outside")};
    // Passing over sub-folders does not silence this report: the link lies in the scanned folder
    // itself and has a name the scan would take.
    QTest::newRow("file link out, folder only") << "evil.txt"
                                                << "out/secret.txt" << true << QStringList{a}
                                                << QStringList{QStringLiteral("evil.txt: link-outside")};
    // An entry that would not be listed anyway is not reported, wherever it leads. This also
    // explains why sub/hop.dat, present in every row, appears in no list.
    QTest::newRow("file link out, not a name taken")
        << "evil.dat"
        << "out/secret.txt" << false << QStringList{a, b} << QStringList();
    QTest::newRow("folder link out") << "ext"
                                     << "out/dir" << false << QStringList{a, b}
                                     << QStringList{QStringLiteral("ext: link-outside")};
    // A folder link would not be entered in this mode, so nothing is lost by passing it over and
    // nothing is reported.
    QTest::newRow("folder link out, folder only") << "ext"
                                                  << "out/dir" << true << QStringList{a} << QStringList();
    // The empty target is the temporary folder, which contains in/. A folder above the root counts
    // as outside, though following it would lead back in.
    QTest::newRow("link to the parent folder")
        << "up"
        << "" << false << QStringList{a, b} << QStringList{QStringLiteral("up: link-outside")};
    // The first step, to sub/hop.dat, stays within the root; the second leads to out/secret.txt.
    // The end of the chain decides, so looking at the first target alone would let the file in.
    QTest::newRow("link out through a link within") << "relay.txt"
                                                    << "in/sub/hop.dat" << false << QStringList{a, b}
                                                    << QStringList{QStringLiteral("relay.txt: link-outside")};
}

void TstFolderScan::linksFollowedWithinTheRoots()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, onlyRoot);
    QFETCH(QStringList, files);
    QFETCH(QStringList, skipped);
    const QTemporaryDir dir;
    // The files in out/ have names the scan takes, so a link wrongly followed shows up in the list
    // of files.
    makeTree(dir.path(), {QStringLiteral("in/a.txt"), QStringLiteral("in/sub/b.txt"),
                          QStringLiteral("out/secret.txt"), QStringLiteral("out/dir/c.txt")});
    const QString in = dir.path() + QStringLiteral("/in");
    // hop.dat is made first, as the row with relay.txt links to it. If either link fails the row
    // is skipped.
    if (!makeLink(dir.path() + QStringLiteral("/out/secret.txt"), in + QStringLiteral("/sub/hop.dat")) ||
        !makeLink(target.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + target,
                  in + QLatin1Char('/') + link))
        QSKIP("symbolic links are not available here");

    // The first argument holds the folders that links may lead into; the folder to list is given
    // to scan() separately.
    const FolderScan::Result result = FolderScan({in}, onlyRoot).scan(in);
    QCOMPARE(result.files, below(in, files));
    QCOMPARE(described(in, result.skipped), skipped);
}

// The folders given together are one tree: a link from one into another is followed.
void TstFolderScan::linkIntoAnotherRootIsFollowed()
{
    const QTemporaryDir dir;
    makeTree(dir.path(), {QStringLiteral("in/a.txt"), QStringLiteral("other/o.txt")});
    const QString in = dir.path() + QStringLiteral("/in");
    const QString other = dir.path() + QStringLiteral("/other");
    if (!makeLink(other + QStringLiteral("/o.txt"), in + QStringLiteral("/linked.txt")))
        QSKIP("symbolic links are not available here");
    // The second root is allowed but not scanned here. o.txt is therefore found just once, through
    // the link and under the name linked.txt.
    FolderScan scan({in, other}, false);
    const FolderScan::Result result = scan.scan(in);
    QCOMPARE(result.files, below(in, {QStringLiteral("a.txt"), QStringLiteral("linked.txt")}));
    QCOMPARE(described(in, result.skipped), QStringList());
}

void TstFolderScan::namesNotInTheSystemEncodingReported_data()
{
    QTest::addColumn<bool>("onlyRoot");
    QTest::addColumn<QStringList>("skipped");
    // Doubled backslashes: the report is expected to spell each unreadable byte as text, a
    // backslash, x and two hex digits, with the readable ".txt" left as it is.
    const QString file = QStringLiteral("\\xD6\\xD0.txt: name-not-text");
    // The folder is reported once as a whole; the file inside it, which cannot be reached by a
    // text path, gets no line of its own.
    QTest::newRow("with sub-folders")
        << false << QStringList{QStringLiteral("\\xD6\\xD0: name-not-text"), file};
    QTest::newRow("folder only") << true << QStringList{file};
}

// "中" in GBK, as a zip made on Chinese Windows names it, on a system whose file names are UTF-8: Qt's
// listing leaves such names out, and no text names them.
void TstFolderScan::namesNotInTheSystemEncodingReported()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, onlyRoot);
    QFETCH(QStringList, skipped);
    // If decoding and encoding give the same two bytes back, such a name is ordinary text here and
    // there would be nothing to report.
    if (QFile::encodeName(QFile::decodeName("\xD6\xD0")) == "\xD6\xD0")
        QSKIP("the encoding of file names here takes GBK bytes as text");
    const QTemporaryDir dir;
    makeTree(dir.path(), {QStringLiteral("a.txt")});
    const QByteArray root = QFile::encodeName(dir.path());
    // Four cases: a name the scan takes, one it does not, a hidden one, and a file in a folder
    // with such a name. The second and third must go unreported, like their readable counterparts.
    for (const QByteArray& name : {QByteArray("/\xD6\xD0.txt"), QByteArray("/\xD6\xD0.dat"),
                                   QByteArray("/.\xD6\xD0.txt"), QByteArray("/\xD6\xD0/\xD6\xD0.txt")}) {
        // A second slash means the file lies in a folder, which is made first from the part before
        // the last slash.
        if (name.count('/') > 1)
            QVERIFY(::mkdir(QByteArray(root + name.left(name.lastIndexOf('/'))).constData(), 0700) == 0);
        // The system call takes the raw bytes. QFile would encode a QString, and no QString gives
        // these bytes here.
        const int handle = ::open(QByteArray(root + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY2(handle >= 0, name.constData());
        ::close(handle);
    }

    const FolderScan::Result result = FolderScan({dir.path()}, onlyRoot).scan(dir.path());
    QCOMPARE(result.files, below(dir.path(), {QStringLiteral("a.txt")}));
    QCOMPARE(described(dir.path(), result.skipped), skipped);
#else
    QSKIP("Windows names are UTF-16 text");
#endif
}

// Deeper than a path can name: the folder at the limit is listed through its own handle, and what lies in it
// is reported.
void TstFolderScan::pathTooLongReported()
{
#ifdef Q_OS_UNIX
    const QTemporaryDir dir;
    const QByteArray step(200, 'd');
    QByteArray deepest = QFile::encodeName(dir.path());
    // Entry 0 is the temporary folder, and each later one is the folder a step below the entry
    // before it. Working relative to the last handle keeps every call's path short.
    QVector<int> handles{::open(deepest.constData(), O_RDONLY | O_DIRECTORY)};
    // Runs before dir is destroyed, being declared after it, and also when a check below returns
    // early. The deep folders are then gone when QTemporaryDir removes its own.
    const auto removeAll = qScopeGuard([&] {
        // From the bottom up, through the handles: no path reaches down there.
        ::unlinkat(handles.last(), "far.txt", 0);
        // Closes the deepest folder, then removes it through its parent, which is now the last
        // handle. The loop stops at one handle, as that folder belongs to dir.
        while (handles.size() > 1) {
            ::close(handles.takeLast());
            ::unlinkat(handles.last(), step.constData(), AT_REMOVEDIR);
        }
        ::close(handles.last());
    });
    // Stops when another step of 201 bytes would reach 4088. With a temporary path of 20 bytes, 20
    // steps give 20 + 20 * 201 = 4040, and one more would give 4241.
    while (deepest.size() + 1 + step.size() < 4096 - 8) {
        QVERIFY(::mkdirat(handles.last(), step.constData(), 0700) == 0);
        handles << ::openat(handles.last(), step.constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(handles.last() >= 0);
        deepest += '/' + step;
    }
    // One step past the loop, not added to deepest. The folder's path now has at least 4088 bytes,
    // and "/far.txt" adds 8, so the file's path reaches 4096 or more.
    QVERIFY(::mkdirat(handles.last(), step.constData(), 0700) == 0);
    handles << ::openat(handles.last(), step.constData(), O_RDONLY | O_DIRECTORY);
    const int file = ::openat(handles.last(), "far.txt", O_WRONLY | O_CREAT, 0600);
    QVERIFY(file >= 0);
    ::close(file);

    const FolderScan::Result result = FolderScan({dir.path()}, false).scan(dir.path());
    QCOMPARE(result.files, QStringList());
    // The single report names the folder, not far.txt in it, so the step left out of deepest is
    // added here.
    const QString last = QFile::decodeName(deepest + '/' + step);
    QCOMPARE(described(dir.path(), result.skipped),
             QStringList{last.mid(dir.path().size() + 1) + QStringLiteral(": path-too-long")});
#else
    QSKIP("Qt reaches long paths on Windows");
#endif
}

void TstFolderScan::unreadableFolderReported()
{
#ifdef Q_OS_UNIX
    // Permission bits do not hold root back, so the folder would be read and no report would come.
    if (::geteuid() == 0)
        QSKIP("root may read every folder");
    const QTemporaryDir dir;
    makeTree(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("locked/l.txt")});
    const QString locked = dir.path() + QStringLiteral("/locked");
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    // Gives access back before QTemporaryDir, declared earlier and so destroyed later, has to
    // delete l.txt in there. It runs after a failed check too.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const FolderScan::Result result = FolderScan({dir.path()}, false).scan(dir.path());
    QCOMPARE(result.files, below(dir.path(), {QStringLiteral("a.txt")}));
    QCOMPARE(described(dir.path(), result.skipped), QStringList{QStringLiteral("locked: folder-not-read")});
    // The detail carries the system's own words for the error. first() has an entry to return, as
    // the comparison above ends the test unless there is exactly one.
    QCOMPARE(result.skipped.first().failure.detail, QString::fromLocal8Bit(strerror(EACCES)));
#else
    QSKIP("access lists are not set up here");
#endif
}

void TstFolderScan::leftOutFolders_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("leftOut");
    QTest::addColumn<QStringList>("expected");
    // The rule covers everything below bk, at any depth, but not bkz, whose path merely begins
    // with the same letters.
    QTest::newRow("a folder named") << QStringList{QStringLiteral("a.txt"), QStringLiteral("bk/run/x.txt"),
                                                   QStringLiteral("bk/y.txt"), QStringLiteral("bkz/z.txt")}
                                    << QStringLiteral("bk")
                                    << QStringList{QStringLiteral("a.txt"), QStringLiteral("bkz/z.txt")};
    // The spelling comes down to bk, so comparing the plain strings would miss it.
    QTest::newRow("a folder named through another spelling")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("bk/y.txt")} << QStringLiteral("bk/../bk/.")
        << QStringList{QStringLiteral("a.txt")};
    // The empty name stands for the scanned folder, and leaving that out leaves nothing to find.
    QTest::newRow("the scanned folder itself")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("bk/y.txt")} << QString() << QStringList();
    // The mark in k takes out the folders below it as well, so w.txt is gone although "deeper"
    // holds no mark. In m the file is called marked.txt, which is not the mark. No folder bk
    // exists here, so the name rule has no effect.
    QTest::newRow("folders that hold a mark")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("k/mark"), QStringLiteral("k/x.txt"),
                       QStringLiteral("k/deeper/w.txt"), QStringLiteral("m/marked.txt")}
        << QStringLiteral("bk") << QStringList{QStringLiteral("a.txt"), QStringLiteral("m/marked.txt")};
}

// Folders the program keeps for itself: by name, and by what they hold (here a file named "mark").
void TstFolderScan::leftOutFolders()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, leftOut);
    QFETCH(QStringList, expected);
    const QTemporaryDir dir;
    makeTree(dir.path(), tree);
    FolderScan scan({dir.path()}, false);
    // Both rules are set before the scan and apply together: a folder is left out if either fits.
    scan.leaveOut(leftOut.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + leftOut);
    scan.leaveOut([](const QString& folder) { return QFileInfo::exists(folder + QStringLiteral("/mark")); });
    const FolderScan::Result result = scan.scan(dir.path());
    QCOMPARE(result.files, below(dir.path(), expected));
    // Leaving a folder out is intended, so unlike an unreadable one it is not reported as skipped.
    QCOMPARE(result.skipped.size(), 0);
}

// Provides main() with a QCoreApplication, so no display is needed. A Q_OBJECT class defined in a
// .cpp file needs its moc output included there, after the class.
QTEST_GUILESS_MAIN(TstFolderScan)
#include "tst_folderscan.moc"
