#include "csvreader.h"
#include "fixturefile.h"
#include "rulefile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

Q_DECLARE_METATYPE(RuleList)

namespace {

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

QByteArray gbk(const char* utf8)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(utf8));
}

QByteArray utf16WithMark(const char* utf8)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QString::fromUtf8(utf8);
    return QByteArray("\xFF\xFE") +
           QTextCodec::codecForName("UTF-16LE")->fromUnicode(text.constData(), text.size(), &state);
}

} // namespace

// CSV as spreadsheets save it, rule files and grid files read from real files.
class TestRuleFile : public QObject
{
    Q_OBJECT

private slots:
    void csv_data();
    void csv();
    void malformedCsv_data();
    void malformedCsv();
    void rules_data();
    void rules();
    void badRules_data();
    void badRules();
    void grid();
    void badGrid_data();
    void badGrid();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
};

QString TestRuleFile::write(const QString& name, const QByteArray& bytes)
{
    return writeFixture(m_dir.filePath(name), bytes);
}

void TestRuleFile::csv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("fields");
    QTest::addColumn<QList<int>>("lines");

    const auto l = [](std::initializer_list<const char*> items) {
        QStringList list;
        for (const char* item : items)
            list << QString::fromUtf8(item);
        return list;
    };
    QTest::newRow("plain") << QStringLiteral("a,b\nc,d\n") << QList<QStringList>{l({"a", "b"}), l({"c", "d"})}
                           << QList<int>{1, 2};
    QTest::newRow("no line end at the end")
        << QStringLiteral("a,b") << QList<QStringList>{l({"a", "b"})} << QList<int>{1};
    QTest::newRow("quoted comma, quote and line feed")
        << QStringLiteral("\"a,b\",\"say \"\"hi\"\"\"\n\"x\ny\",z\nlast,1")
        << QList<QStringList>{l({"a,b", "say \"hi\""}), l({"x\ny", "z"}), l({"last", "1"})}
        << QList<int>{1, 2, 4};
    QTest::newRow("empty fields") << QStringLiteral(",\n\"\",x")
                                  << QList<QStringList>{l({"", ""}), l({"", "x"})} << QList<int>{1, 2};
    QTest::newRow("blank line is a record")
        << QStringLiteral("a\n\nb") << QList<QStringList>{l({"a"}), l({""}), l({"b"})} << QList<int>{1, 2, 3};
    QTest::newRow("quote inside an unquoted field is text")
        << QStringLiteral("5\" 屏,五寸") << QList<QStringList>{l({"5\" 屏", "五寸"})} << QList<int>{1};
    QTest::newRow("empty text") << QString() << QList<QStringList>{} << QList<int>{};
}

void TestRuleFile::csv()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, fields);
    QFETCH(QList<int>, lines);
    QVector<CsvReader::Record> records;
    QString error;
    int line = 0;
    QVERIFY2(CsvReader::parse(text, QLatin1Char(','), &records, &error, &line), qPrintable(error));
    QCOMPARE(records.size(), fields.size());
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records.at(i).fields, fields.at(i));
        QCOMPARE(records.at(i).line, lines.at(i));
    }
}

void TestRuleFile::malformedCsv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("unclosed quote") << QStringLiteral("a,b\nc,\"d\ne,f\n") << 2
                                    << QStringLiteral("a quoted field is not closed");
    QTest::newRow("text after a closing quote") << QStringLiteral("a,b\n\"x\ny\"z,1") << 3
                                                << QStringLiteral("text after the closing quote of a field");
}

void TestRuleFile::malformedCsv()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, message);
    QVector<CsvReader::Record> records;
    QString error;
    int errorLine = 0;
    QVERIFY2(!CsvReader::parse(text, QLatin1Char(','), &records, &error, &errorLine),
             "malformed text accepted");
    QCOMPARE(errorLine, line);
    QCOMPARE(error, message);
}

void TestRuleFile::rules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<RuleList>("expected");

    const RuleList two{rule("甲", "乙"), rule("a\n", "b,c")};
    QTest::newRow("tab-separated, LF") << "r.tsv" << QByteArray("甲\t乙\na\\n\tb,c\n") << two;
    QTest::newRow("tab-separated, CRLF, blank lines, trailing tab")
        << "r.txt" << QByteArray("\r\n甲\t乙\t\r\n\r\na\\n\tb,c") << two;
    QTest::newRow("tab-separated, quotes are text")
        << "r.tsv" << QByteArray("\"x\"\t“x”\n") << RuleList{rule("\"x\"", "“x”")};
    QTest::newRow("CSV with quotes, byte-order mark, CRLF")
        << "r.csv" << QByteArray("\xEF\xBB\xBF甲,乙\r\na\\n,\"b,c\"\r\n") << two;
    QTest::newRow("CSV, upper-case suffix, padded rows")
        << "R.CSV" << QByteArray("甲,乙,,\n,,,\na\\n,\"b,c\",\n") << two;
    QTest::newRow("CSV with an empty replacement")
        << "r.csv" << QByteArray("x,\n") << RuleList{rule("x", "")};
    QTest::newRow("CSV in GBK") << "r.csv" << gbk("甲,乙\na\\n,\"b,c\"\n") << two;
    QTest::newRow("tab-separated in GBK") << "r.tsv" << gbk("甲\t乙\na\\n\tb,c\n") << two;
    QTest::newRow("UTF-16 with byte-order mark") << "r.txt" << utf16WithMark("甲\t乙\na\\n\tb,c") << two;
    QTest::newRow("empty file") << "r.csv" << QByteArray() << RuleList{};
}

void TestRuleFile::rules()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(RuleList, expected);
    RuleList rules;
    QString error;
    QVERIFY2(RuleFile::readRules(write(name, bytes), &rules, &error), qPrintable(error));
    QCOMPARE(rules, expected);
}

void TestRuleFile::badRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // after the path

    QTest::newRow("no tab") << "r.tsv" << QByteArray("a\tb\nc d\n")
                            << ":2: no tab between keyword and replacement";
    QTest::newRow("two tabs") << "r.tsv" << QByteArray("a\tb\tc\n")
                              << ":1: more than two fields (keyword, replacement)";
    QTest::newRow("empty keyword, tab-separated")
        << "r.tsv" << QByteArray("a\tb\n\n\tc\n") << ":3: empty keyword";
    QTest::newRow("empty keyword, CSV") << "r.csv" << QByteArray("a,b\n\"\",c\n") << ":2: empty keyword";
    QTest::newRow("CSV, one field") << "r.csv" << QByteArray("a,b\nc\n")
                                    << ":2: a keyword without a replacement field (keyword,replacement)";
    QTest::newRow("CSV, three fields")
        << "r.csv" << QByteArray("a,b,c\n") << ":1: more than two fields (keyword, replacement)";
    QTest::newRow("CSV, unclosed quote")
        << "r.csv" << QByteArray("a,b\n\"c,d\n") << ":2: a quoted field is not closed";
    QTest::newRow("neither UTF-8 nor GBK")
        << "r.csv" << QByteArray("a,b\n\xA1") << ": cannot be decoded (neither UTF-8, UTF-16 nor GBK)";
}

void TestRuleFile::badRules()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = write(name, bytes);
    RuleList rules;
    QString error;
    QVERIFY2(!RuleFile::readRules(path, &rules, &error), "bad rule file accepted");
    QCOMPARE(error, path + message);

    const QString missing = m_dir.filePath(QStringLiteral("missing.csv"));
    QVERIFY2(!RuleFile::readRules(missing, &rules, &error), "missing rule file accepted");
    QVERIFY2(error.startsWith(missing + QStringLiteral(": cannot be read: ")), qPrintable(error));
}

void TestRuleFile::grid()
{
    const QString path =
        write(QStringLiteral("grid.csv"), QByteArray("\xEF\xBB\xBF关键字,a.txt,sub/b.txt,sub/../c.txt\r\n"
                                                     "甲,1,\"2,2\",3\r\n"
                                                     ",,,\r\n"
                                                     "乙\\n,x\r\n"));
    QStringList files;
    RuleGrid grid;
    QString error;
    QVERIFY2(RuleFile::readGrid(path, &files, &grid, &error), qPrintable(error));
    const QDir dir(m_dir.path());
    QCOMPARE(files,
             (QStringList{dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("sub/b.txt")),
                          dir.filePath(QStringLiteral("c.txt"))}));
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(grid.rulesFor(0), (RuleList{rule("甲", "1"), rule("乙\n", "x")}));
    QCOMPARE(grid.rulesFor(1), (RuleList{rule("甲", "2,2"), rule("乙\n", "")}));
    QCOMPARE(grid.rulesFor(2), (RuleList{rule("甲", "3"), rule("乙\n", "")}));
}

void TestRuleFile::badGrid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    QTest::newRow("a file named twice")
        << QByteArray("k,a.txt,b.txt,./a.txt\nx,1,2,3\n") << ":1: the header names the file ./a.txt twice";
    QTest::newRow("no file") << QByteArray("k,,\nx\n") << ":1: the header row names no file";
    QTest::newRow("gap in the header")
        << QByteArray("\nk,a.txt,,c.txt\n") << ":2: column 3 of the header names no file";
    QTest::newRow("empty keyword") << QByteArray("k,a.txt\nx,1\n,2\n") << ":3: empty keyword";
    QTest::newRow("row wider than the header")
        << QByteArray("k,a.txt\nx,1,2\n") << ":2: more cells than the header names files";
    QTest::newRow("empty file") << QByteArray("\n\n") << ": no header row naming the files";

    const QString outside =
        QStringLiteral(":1: column %1 of the header names a file outside the grid's folder: %2");
    QTest::newRow("parent folder") << QByteArray("k,a.txt,../other/v.txt\nx,1,2\n")
                                   << outside.arg(3).arg(QStringLiteral("../other/v.txt"));
    QTest::newRow("climbs out through a sub-folder")
        << QByteArray("k,sub/../../v.txt\nx,1\n") << outside.arg(2).arg(QStringLiteral("sub/../../v.txt"));
    QTest::newRow("absolute path") << QByteArray("k,/etc/v.txt\nx,1\n")
                                   << outside.arg(2).arg(QStringLiteral("/etc/v.txt"));
#ifdef Q_OS_WIN
    QTest::newRow("another drive") << QByteArray("k,C:v.txt\nx,1\n")
                                   << outside.arg(2).arg(QStringLiteral("C:v.txt"));
    QTest::newRow("parent folder, Windows separators")
        << QByteArray("k,..\\v.txt\nx,1\n") << outside.arg(2).arg(QStringLiteral("..\\v.txt"));
#endif
}

void TestRuleFile::badGrid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = write(QStringLiteral("grid.csv"), bytes);
    QStringList files;
    RuleGrid grid;
    QString error;
    QVERIFY2(!RuleFile::readGrid(path, &files, &grid, &error), "bad grid accepted");
    QCOMPARE(error, path + message);
}

QTEST_GUILESS_MAIN(TestRuleFile)
#include "tst_rulefile.moc"
