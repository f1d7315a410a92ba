/*
 * Reads rule tables and grids from files through RuleTableFile, writes them out and reads them
 * back. Cells are rows of strings as a user would type them, so a line break is backslash and n on
 * this side, not a real line feed. Reading errors arrive in a Problem, with line and message
 * apart; writing errors arrive as a plain string. Each test row starts in an empty folder of its
 * own, made by init().
 */
#include "filebytes.h"
#include "ruletablefile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

// Makes the table type usable as a test column.
Q_DECLARE_METATYPE(QVector<QStringList>)

namespace {

// Rows may differ in length, and the cells are decoded as UTF-8.
QVector<QStringList> rowsOf(std::initializer_list<std::initializer_list<const char*>> rows)
{
    QVector<QStringList> result;
    for (const auto& row : rows) {
        QStringList cells;
        for (const char* cell : row)
            cells << QString::fromUtf8(cell);
        result << cells;
    }
    return result;
}

} // namespace

// The window's rule tables to and from files: what darvio reads, with cells as typed; CSV that spreadsheets
// open.
class TestRuleTableFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each of its data rows. The new folder
    // replaces the old one, which is deleted with its files, so rows can share names such as
    // r.csv.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

    void readRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QVector<QStringList>>("rows");
        const QVector<QStringList> two = rowsOf({{"张三", "李四"}, {"a,b", "c"}});
        QTest::newRow("CSV with mark")
            << "r.csv" << QByteArray("\xEF\xBB\xBF张三,李四\r\n\"a,b\",c\r\n") << two;
        QTest::newRow("CSV without mark") << "r.csv" << QByteArray("张三,李四\n\"a,b\",c\n") << two;
        QTest::newRow("CSV in GBK") << "r.csv"
                                    << QTextCodec::codecForName("GBK")->fromUnicode(
                                           QString::fromUtf8("张三,李四\r\n\"a,b\",c\r\n"))
                                    << two;
        QTest::newRow("tab-separated") << "r.txt" << QByteArray("张三\t李四\na,b\tc\n") << two;
        // The real line feed inside the quotes and the backslash-n written out end up in the same
        // typed form, so a table cell stays on one line.
        QTest::newRow("a line break in a cell is typed")
            << "r.csv" << QByteArray("\"x\ny\",\"1\\n2\"\n") << rowsOf({{"x\\ny", "1\\n2"}});
    }

    void readRules()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QVector<QStringList>, rows);
        const QString path = m_dir->filePath(name);
        QVERIFY(writeBytes(path, content));
        QVector<QStringList> read;
        RuleTableFile::Problem problem;
        QVERIFY2(RuleTableFile::readRules(path, &read, &problem), qPrintable(problem.message));
        QCOMPARE(read, rows);
    }

    void badFileNamesTheLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty keyword") << "r.csv" << QByteArray("a,b\n\n,c\n") << 3 << "empty keyword";
        QTest::newRow("no tab") << "r.txt" << QByteArray("a\tb\nc d\n") << 2
                                << "no tab between keyword and replacement";
        QTest::newRow("not text") << "r.csv" << QByteArray("a,\0b\n", 5) << 0
                                  << "cannot be decoded (neither UTF-8, UTF-16 nor GBK)";
    }

    void badFileNamesTheLine()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        QFETCH(QString, message);
        const QString path = m_dir->filePath(name);
        QVERIFY(writeBytes(path, content));
        QVector<QStringList> rows{{QStringLiteral("kept")}};
        RuleTableFile::Problem problem;
        // The message holds neither path nor line, unlike the errors of RuleFile; the line is a
        // field of its own, for the caller to use.
        QVERIFY(!RuleTableFile::readRules(path, &rows, &problem));
        QCOMPARE(problem.line, line);
        QCOMPARE(problem.message, message);
    }

    void readGrid()
    {
        const QString path = m_dir->filePath(QStringLiteral("grid.csv"));
        QVERIFY(writeBytes(path, "\xEF\xBB\xBF关键字,one.txt,sub/two.txt\r\n甲,1,2\r\n乙,3\r\n"));
        QStringList files;
        QVector<QStringList> rows;
        RuleTableFile::Problem problem;
        QVERIFY2(RuleTableFile::readGrid(path, &files, &rows, &problem), qPrintable(problem.message));
        // Names from the header come back as full paths below the grid's folder, though neither
        // file exists.
        QCOMPARE(files, (QStringList{m_dir->filePath(QStringLiteral("one.txt")),
                                     m_dir->filePath(QStringLiteral("sub/two.txt"))}));
        // The short second row is filled up with an empty cell, so each row has the keyword and
        // one cell per file.
        QCOMPARE(rows, rowsOf({{"甲", "1", "2"}, {"乙", "3", ""}}));
    }

    // The rows cover what a round trip could spoil: a comma, quotes, a leading space, a typed line
    // break and an empty replacement.
    void exportIsReadBack()
    {
        const QVector<QStringList> rows =
            rowsOf({{"张三", "李四"}, {"a,b", "say \"hi\""}, {" lead", "x\\ny"}, {"k", ""}});
        const QString path = m_dir->filePath(QStringLiteral("out.csv"));
        QString error;
        QVERIFY2(RuleTableFile::write(path, rows, &error), qPrintable(error));
        const QByteArray bytes = readBytes(path);
        // Pins the exact bytes of the first two rows: a byte-order mark, CR LF as row end, quotes
        // around a cell only where it needs them, and inner quotes doubled. The other rows are
        // checked by reading them back.
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF张三,李四\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n"),
                 bytes.constData());
        QVector<QStringList> read;
        RuleTableFile::Problem problem;
        QVERIFY2(RuleTableFile::readRules(path, &read, &problem), qPrintable(problem.message));
        QCOMPARE(read, rows);
    }

    void gridHeaderName_data()
    {
        QTest::addColumn<QString>("grid"); // below the test folder
        QTest::addColumn<QString>("file"); // below the test folder, or absolute
        QTest::addColumn<QString>("name"); // "<abs>": the file's whole path
        QTest::newRow("beside the grid") << "grid.csv"
                                         << "one.txt"
                                         << "one.txt";
        QTest::newRow("below it") << "grid.csv"
                                  << "sub/deeper/two.txt"
                                  << "sub/deeper/two.txt";
        QTest::newRow("Chinese names, a space") << "表格/grid.csv"
                                                << "表格/资料 一/甲.txt"
                                                << "资料 一/甲.txt";
        // Seen from sub, the file would be ../one.txt, a name that leaves the grid's folder and
        // that RuleFile::readGrid() refuses, so the whole path is expected.
        QTest::newRow("above it") << "sub/grid.csv"
                                  << "one.txt"
                                  << "<abs>";
        // "subway" begins with "sub" without lying in it, so comparing the paths as bare text,
        // without the separator, would give a wrong relative name.
        QTest::newRow("in a sibling folder") << "sub/grid.csv"
                                             << "subway/one.txt"
                                             << "<abs>";
        // The name begins with two dots but does not climb, so a test for a leading ".." has to
        // look at the whole path component.
        QTest::newRow("a folder named like the climb") << "grid.csv"
                                                       << "..x/one.txt"
                                                       << "..x/one.txt";
    }

    // The names a grid export writes: relative where import takes them back, which the round trip shows.
    void gridHeaderName()
    {
        QFETCH(QString, grid);
        QFETCH(QString, file);
        QFETCH(QString, name);
        const QString gridPath = m_dir->filePath(grid);
        const QString filePath = m_dir->filePath(file);
        // The placeholder is replaced here because the folder is not known when the rows are made.
        // Native separators mean backslashes on Windows.
        if (name == QLatin1String("<abs>"))
            name = QDir::toNativeSeparators(filePath);
        QCOMPARE(RuleTableFile::gridHeaderName(gridPath, filePath), name);
        // An absolute name is not tried for a round trip, since a grid naming one is refused on
        // reading.
        if (QDir::isAbsolutePath(name))
            return;
        // The grid's folder may be a new one, such as 表格, and write() is given a path in it, so
        // the folder has to exist first.
        QVERIFY(QDir().mkpath(QFileInfo(gridPath).absolutePath()));
        QString error;
        QVERIFY2(RuleTableFile::write(
                     gridPath,
                     {{QStringLiteral("关键字"), name}, {QStringLiteral("甲"), QStringLiteral("乙")}},
                     &error),
                 qPrintable(error));
        QStringList files;
        QVector<QStringList> rows;
        RuleTableFile::Problem problem;
        QVERIFY2(RuleTableFile::readGrid(gridPath, &files, &rows, &problem), qPrintable(problem.message));
        // Reading must lead from the relative name back to the very path the export started from.
        QCOMPARE(files, QStringList{filePath});
    }

    // The missing folders are not created by write(). The wording comes from the system, so the
    // test asks only that there is some.
    void exportThatCannotBeWrittenSaysWhy()
    {
        QString error;
        QVERIFY(!RuleTableFile::write(m_dir->filePath(QStringLiteral("no/such/folder/x.csv")), {}, &error));
        QVERIFY(!error.isEmpty());
    }

private:
    // Held by pointer so that init() can put a new folder in place of the old one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestRuleTableFile)
#include "tst_ruletablefile.moc"
