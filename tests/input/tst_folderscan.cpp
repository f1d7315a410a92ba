#include "folderscan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// The scan behind the folder import, on real folders.
class TstFolderScan : public QObject
{
    Q_OBJECT

private slots:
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

private:
    // Creates the files and folders (names ending in "/") below root.
    static void makeTree(const QString& root, const QStringList& entries);
    // Skips the test where the file system has no symbolic links.
    static bool makeLink(const QString& target, const QString& link);
    static QStringList below(const QString& root, const QStringList& relative);
};

void TstFolderScan::makeTree(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY2(QDir().mkpath(path), qPrintable(path));
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
        file.write("text");
    }
}

bool TstFolderScan::makeLink(const QString& target, const QString& link)
{
    return QFile::link(target, link) && QFileInfo(link).isSymLink();
}

QStringList TstFolderScan::below(const QString& root, const QStringList& relative)
{
    QStringList paths;
    for (const QString& name : relative)
        paths << root + QLatin1Char('/') + name;
    return paths;
}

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
    QTest::newRow("suffix only") << QStringLiteral(".txt") << true;
    QTest::newRow("too short") << QStringLiteral("txt") << false;
    QTest::newRow("empty") << QString() << false;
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
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("onlyRoot");
    QTest::addColumn<QStringList>("expected");

    const QStringList subFolder{QStringLiteral("a.txt"), QStringLiteral("B/z.txt"), QStringLiteral("c.txt")};
    QTest::newRow("sub-folder sorts between files") << subFolder << false << subFolder;
    QTest::newRow("sub-folders passed over")
        << subFolder << true << QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt")};

    const QStringList deep{QStringLiteral("top.txt"), QStringLiteral("one/two/three/deep.txt"),
                           QStringLiteral("one/two/mid.txt"), QStringLiteral("one/a.txt")};
    QTest::newRow("every depth, depth first")
        << deep << false
        << QStringList{QStringLiteral("one/a.txt"), QStringLiteral("one/two/mid.txt"),
                       QStringLiteral("one/two/three/deep.txt"), QStringLiteral("top.txt")};

    const QStringList hidden{QStringLiteral(".hidden.txt"), QStringLiteral(".secret/in.txt"),
                             QStringLiteral("seen.txt")};
    QTest::newRow("hidden files and folders left out")
        << hidden << false << QStringList{QStringLiteral("seen.txt")};

    const QStringList folderNamedText{QStringLiteral("x.txt/inner.txt"), QStringLiteral("y.txt/")};
    QTest::newRow("folder named .txt is scanned, not listed")
        << folderNamedText << false << QStringList{QStringLiteral("x.txt/inner.txt")};
    QTest::newRow("folder named .txt never listed") << folderNamedText << true << QStringList();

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
    const QTemporaryDir dir;
    makeTree(dir.path(), tree);
    QCOMPARE(FolderScan::textFiles(dir.path(), onlyRoot), below(dir.path(), expected));
}

void TstFolderScan::onlyExactSuffixCounts()
{
    const QTemporaryDir dir;
    makeTree(dir.path(), {QStringLiteral("a.txt"), QStringLiteral("B.TXT"), QStringLiteral("c.Txt"),
                          QStringLiteral("d.txt.bak"), QStringLiteral("e.text")});
    QCOMPARE(FolderScan::textFiles(dir.path(), true), below(dir.path(), {QStringLiteral("a.txt")}));
}

void TstFolderScan::patterns_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<bool>("onlyRoot");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one pattern") << QStringList{QStringLiteral("*.md")} << false
                                 << QStringList{QStringLiteral("b.md"), QStringLiteral("sub/d.md")};
    QTest::newRow("two patterns, sub-folders passed over")
        << QStringList{QStringLiteral("*.md"), QStringLiteral("?.csv")} << true
        << QStringList{QStringLiteral("b.md"), QStringLiteral("c.csv")};
    QTest::newRow("letter case counts")
        << QStringList{QStringLiteral("*.TXT")} << false << QStringList{QStringLiteral("E.TXT")};
    QTest::newRow("whole name must match") << QStringList{QStringLiteral("a")} << false << QStringList();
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
    const QString target = linkTarget.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + linkTarget;
    if (!makeLink(target, dir.path() + QLatin1Char('/') + linkPath))
        QSKIP("symbolic links are not available here");
    QCOMPARE(FolderScan::textFiles(dir.path(), false), below(dir.path(), expected));
}

void TstFolderScan::missingFolderFindsNothing()
{
    const QTemporaryDir dir;
    QCOMPARE(FolderScan::textFiles(dir.path() + QStringLiteral("/nowhere"), false), QStringList());
}

QTEST_GUILESS_MAIN(TstFolderScan)
#include "tst_folderscan.moc"
