/*
 * Feeds CSV text, rule files and grid files to CsvReader and RuleFile and compares the records,
 * rules, paths and errors that come back. Most tests are a pair: a _data slot fills a table, and
 * the slot of the same name runs once per row and fetches the columns by name and type, so the two
 * must agree. File contents are built as bytes, put into the shared folder m_dir by write() and
 * read back from there. For a bad file the expected error is its path followed by the exact
 * message, line number included, so new wording in the readers needs new wording here.
 */
#include "csvreader.h"
#include "fixturefile.h"
#include "pipewatchdog.h"
#include "rulefile.h"
#include "rulefiletext.h"
#include "specialfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// QTest::addColumn and QFETCH pass values by meta-type, so a type used as a column has to be known
// to QMetaType.
Q_DECLARE_METATYPE(RuleList)
Q_DECLARE_METATYPE(SpecialFiles::Kind)

namespace {

// The literals are decoded as UTF-8 whatever the locale, so this source has to stay saved as UTF-8
// for the Chinese rules to compare equal.
Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

// Gives bytes that cannot pass for UTF-8: 甲 becomes BC D7, and BC cannot start a UTF-8 character.
// That is what makes the GBK rows test the fallback to GBK.
QByteArray gbk(const char* utf8)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(utf8));
}

QByteArray utf16WithMark(const char* utf8)
{
    // IgnoreHeader keeps the codec from writing a mark of its own, so the one added by hand below
    // is the only one.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QString::fromUtf8(utf8);
    return QByteArray("\xFF\xFE") +
           QTextCodec::codecForName("UTF-16LE")->fromUnicode(text.constData(), text.size(), &state);
}

// Encodes without a byte-order mark; the rows that want one put it in front themselves.
QByteArray encoded(const char* codecName, const QString& text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    // toUcs4() counts a surrogate pair as one character, so its size times four is the true length
    // in UTF-32. For "a" and U+1F600 that is 2 characters and 8 bytes, and the cut drops the 4
    // stray bytes that follow.
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    // Qt's UTF-32 encoder leaves four stray bytes at the end for every character beyond 16 bits.
    return codec->mibEnum() == 1018 || codec->mibEnum() == 1019 ? bytes.left(text.toUcs4().size() * 4)
                                                                : bytes;
}

// Enough rules to fill many of the blocks a file is read in, with a keyword longer than a block and
// characters of two, three and four bytes among them, so that lines and characters cross blocks.
RuleList manyRules()
{
    RuleList rules;
    for (int i = 0; i < 20000; ++i)
        rules << Rule{QStringLiteral("键%1").arg(i), QStringLiteral("值 %1 \U0001F600").arg(i)};
    // The insertion moves the later rules up by one, so 键7000 ends at index 7001 and the list
    // holds 20001 rules. The long keyword has many lines before and after it, which shows that
    // reading picks up again behind it.
    rules.insert(7000, Rule{QString(100000, QLatin1Char('k')), QStringLiteral("长")});
    return rules;
}

// Nothing is escaped here, so a rule that holds a tab or a line break would come back as something
// else. Rules with line breaks go through commaSeparated().
QString tabSeparated(const RuleList& rules)
{
    QString text;
    for (const Rule& rule : rules)
        text += rule.first + QLatin1Char('\t') + rule.second + QLatin1Char('\n');
    return text;
}

// Quotes every field, so commas and line breaks may stand in it. A quote inside a field is not
// doubled, so the rules passed in must hold none.
QString commaSeparated(const RuleList& rules)
{
    QString text;
    for (const Rule& rule : rules)
        text +=
            QLatin1Char('"') + rule.first + QStringLiteral("\",\"") + rule.second + QStringLiteral("\"\r\n");
    return text;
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
    void largeFileReadAsASmallOne_data();
    void largeFileReadAsASmallOne();
    void notRegularFileIsRefused_data();
    void notRegularFileIsRefused();
    void fileAboveTheLimitIsRefused_data();
    void fileAboveTheLimitIsRefused();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // One folder serves all tests and rows and is removed with the test object. Rows reuse names
    // such as r.csv, so each test writes its file just before reading it.
    QTemporaryDir m_dir;
};

// Returns the path, so that a call can stand directly as the argument of a read.
QString TestRuleFile::write(const QString& name, const QByteArray& bytes)
{
    return writeFixture(m_dir.filePath(name), bytes);
}

void TestRuleFile::csv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("fields");
    // The line, counted from 1, on which each record starts; one entry for each entry of "fields".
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
    // One comma makes two fields even with nothing around it, and a quoted empty field reads the
    // same as a bare one.
    QTest::newRow("empty fields") << QStringLiteral(",\n\"\",x")
                                  << QList<QStringList>{l({"", ""}), l({"", "x"})} << QList<int>{1, 2};
    // CsvReader reports a blank line as one empty field rather than dropping it; the rule and grid
    // readers skip such records themselves.
    QTest::newRow("blank line is a record")
        << QStringLiteral("a\n\nb") << QList<QStringList>{l({"a"}), l({""}), l({"b"})} << QList<int>{1, 2, 3};
    // A quote opens a quoted field only as the field's first character, so the inch sign after the
    // 5 stays text and needs no closing quote.
    QTest::newRow("quote inside an unquoted field is text")
        << QStringLiteral("5\" 屏,五寸") << QList<QStringList>{l({"5\" 屏", "五寸"})} << QList<int>{1};
    // No text means no record at all, unlike a blank line, which is one.
    QTest::newRow("empty text") << QString() << QList<QStringList>{} << QList<int>{};
}

// Parses the text whole against the table, then once more for every split position against the
// result of the whole parse.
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

    // The same in two pieces, split anywhere: within a field, at a line feed, between doubled quotes.
    for (int split = 0; split <= text.size(); ++split) {
        // Splits at 0 and at text.size() are included, so an empty piece before or after the text
        // must change nothing.
        QVector<CsvReader::Record> inPieces;
        const CsvReader::Take take = [&inPieces](const CsvReader::Record& record) {
            inPieces << record;
            return true;
        };
        // A reader keeps its state between pieces, such as an open quote and the current line, so
        // each split needs a fresh one.
        CsvReader reader(QLatin1Char(','));
        // The && chain feeds the pieces in order and stops at the first failure. finish() gets the
        // callback as well, because a last record without a line end, as in "a,b", is known to be
        // complete only when no more text comes.
        QVERIFY(reader.read(text.left(split), take) && reader.read(text.mid(split), take) &&
                reader.finish(take));
        QCOMPARE(inPieces.size(), records.size());
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(inPieces.at(i).fields, records.at(i).fields);
            QCOMPARE(inPieces.at(i).line, records.at(i).line);
        }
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

// CsvReader's message comes bare, with the line as a separate number. RuleFile joins them, as in
// ":2: a quoted field is not closed".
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

    // The second rule shows two things at once: a backslash and n in the file become a real line
    // feed in the keyword, and the comma in the replacement needs quotes in CSV but not between
    // tabs.
    const RuleList two{rule("甲", "乙"), rule("a\n", "b,c")};
    QTest::newRow("tab-separated, LF") << "r.tsv" << QByteArray("甲\t乙\na\\n\tb,c\n") << two;
    // Blank lines are skipped, and one empty field after the replacement is allowed. A third field
    // with text in it is an error, as the row "two tabs" in badRules_data() shows.
    QTest::newRow("tab-separated, CRLF, blank lines, trailing tab")
        << "r.txt" << QByteArray("\r\n甲\t乙\t\r\n\r\na\\n\tb,c") << two;
    // Quotes have no meaning in tab-separated files, so they stay part of the keyword.
    QTest::newRow("tab-separated, quotes are text")
        << "r.tsv" << QByteArray("\"x\"\t“x”\n") << RuleList{rule("\"x\"", "“x”")};
    QTest::newRow("CSV with quotes, byte-order mark, CRLF")
        << "r.csv" << QByteArray("\xEF\xBB\xBF甲,乙\r\na\\n,\"b,c\"\r\n") << two;
    // Spreadsheets pad rows to the width of the sheet: empty cells behind the second are ignored,
    // and a row of nothing but empty cells counts as blank.
    QTest::newRow("CSV, upper-case suffix, padded rows")
        << "R.CSV" << QByteArray("甲,乙,,\n,,,\na\\n,\"b,c\",\n") << two;
    // The comma makes the difference: "x," is a rule with an empty replacement, while "x" alone is
    // refused for lacking the field.
    QTest::newRow("CSV with an empty replacement")
        << "r.csv" << QByteArray("x,\n") << RuleList{rule("x", "")};
    QTest::newRow("CSV in GBK") << "r.csv" << gbk("甲,乙\na\\n,\"b,c\"\n") << two;
    QTest::newRow("tab-separated in GBK") << "r.tsv" << gbk("甲\t乙\na\\n\tb,c\n") << two;
    QTest::newRow("UTF-16 with byte-order mark") << "r.txt" << utf16WithMark("甲\t乙\na\\n\tb,c") << two;
    // A rule file without content is read successfully and gives no rules. A grid without a header
    // row is an error instead.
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
    // A1 alone cannot start a UTF-8 character, and in GBK it is the first half of a pair whose
    // second half is missing. The failure concerns the file as a whole, so the message has no line
    // number.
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

    // Checked with every row. What follows the prefix depends on the system, so only the beginning
    // of the message is compared.
    const QString missing = m_dir.filePath(QStringLiteral("missing.csv"));
    QVERIFY2(!RuleFile::readRules(missing, &rules, &error), "missing rule file accepted");
    QVERIFY2(error.startsWith(missing + QStringLiteral(": cannot be read: ")), qPrintable(error));
}

// The header's first cell is the title of the keyword column; the others name files relative to
// the grid's folder. Nothing here creates those files, so reading a grid must not depend on their
// existence.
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
    // Paths come back absolute and cleaned, so sub/../c.txt turns into c.txt in the grid's folder.
    QCOMPARE(files,
             (QStringList{dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("sub/b.txt")),
                          dir.filePath(QStringLiteral("c.txt"))}));
    // The row of commas is blank and does not count.
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(grid.rulesFor(0), (RuleList{rule("甲", "1"), rule("乙\n", "x")}));
    // The row for 乙 has one cell, so it gives an empty replacement for the second and third files
    // instead of leaving the rule out.
    QCOMPARE(grid.rulesFor(1), (RuleList{rule("甲", "2,2"), rule("乙\n", "")}));
    QCOMPARE(grid.rulesFor(2), (RuleList{rule("甲", "3"), rule("乙\n", "")}));
}

void TestRuleFile::badGrid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // Names are compared after cleaning, so ./a.txt is the same file as a.txt, but the message
    // quotes the name as it stands in the header.
    QTest::newRow("a file named twice")
        << QByteArray("k,a.txt,b.txt,./a.txt\nx,1,2,3\n") << ":1: the header names the file ./a.txt twice";
    QTest::newRow("no file") << QByteArray("k,,\nx\n") << ":1: the header row names no file";
    // Columns are counted from 1 with the keyword column included: k is 1, a.txt is 2 and the gap
    // is 3. An empty cell is an error here because a name follows it; trailing empty cells are not
    // counted as a gap.
    QTest::newRow("gap in the header")
        << QByteArray("\nk,a.txt,,c.txt\n") << ":2: column 3 of the header names no file";
    QTest::newRow("empty keyword") << QByteArray("k,a.txt\nx,1\n,2\n") << ":3: empty keyword";
    QTest::newRow("row wider than the header")
        << QByteArray("k,a.txt\nx,1,2\n") << ":2: more cells than the header names files";
    QTest::newRow("empty file") << QByteArray("\n\n") << ": no header row naming the files";

    // The first arg() fills %1 with the column and the second fills %2 with the name as written in
    // the header.
    const QString outside =
        QStringLiteral(":1: column %1 of the header names a file outside the grid's folder: %2");
    QTest::newRow("parent folder") << QByteArray("k,a.txt,../other/v.txt\nx,1,2\n")
                                   << outside.arg(3).arg(QStringLiteral("../other/v.txt"));
    // Starts inside the grid's folder, but cleans to ../v.txt, so the check has to come after the
    // cleaning.
    QTest::newRow("climbs out through a sub-folder")
        << QByteArray("k,sub/../../v.txt\nx,1\n") << outside.arg(2).arg(QStringLiteral("sub/../../v.txt"));
    QTest::newRow("absolute path") << QByteArray("k,/etc/v.txt\nx,1\n")
                                   << outside.arg(2).arg(QStringLiteral("/etc/v.txt"));
#ifdef Q_OS_WIN
    // Only Windows reads C: as a drive and a backslash as a separator; elsewhere both are ordinary
    // characters of a file name, so these rows would expect an error that does not come.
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

void TestRuleFile::largeFileReadAsASmallOne_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<RuleList>("expected");

    const RuleList rules = manyRules();
    const QString lines = tabSeparated(rules);
    QTest::newRow("UTF-8") << "r.tsv" << lines.toUtf8() << rules;
    QTest::newRow("UTF-8 with byte-order mark")
        << "r.tsv" << QByteArray("\xEF\xBB\xBF") + lines.toUtf8() << rules;
    QTest::newRow("UTF-16LE") << "r.tsv" << QByteArray("\xFF\xFE") + encoded("UTF-16LE", lines) << rules;
    QTest::newRow("UTF-16BE") << "r.tsv" << QByteArray("\xFE\xFF") + encoded("UTF-16BE", lines) << rules;
    // The length is given because the mark contains zero bytes, at which a plain literal would
    // end. This mark also begins with the two bytes of the UTF-16LE mark, so a reader has to look
    // for the longer one first.
    QTest::newRow("UTF-32LE") << "r.tsv" << QByteArray("\xFF\xFE\0\0", 4) + encoded("UTF-32LE", lines)
                              << rules;
    QTest::newRow("UTF-32BE") << "r.tsv" << QByteArray("\0\0\xFE\xFF", 4) + encoded("UTF-32BE", lines)
                              << rules;

    // GBK lacks the four-byte characters; the first of its characters comes after a megabyte of ASCII,
    // which would pass for UTF-8.
    RuleList inGbk;
    // These lines come to 1,237,780 bytes of ASCII, so the reader learns only after all of them
    // that the file is not UTF-8, and the rules before that point must come out neither lost nor
    // doubled.
    for (int i = 0; i < 60000; ++i)
        inGbk << Rule{QStringLiteral("key%1").arg(i), QStringLiteral("value %1").arg(i)};
    inGbk << Rule{QStringLiteral("甲"), QStringLiteral("乙")};
    QTest::newRow("GBK after a megabyte of ASCII") << "r.tsv" << encoded("GBK", tabSeparated(inGbk)) << inGbk;

    // Quoted fields whose line breaks cross blocks.
    RuleList broken = rules;
    // Rules 0, 97, 194 and so on get 3000 line feeds in front of the replacement. They are real
    // line breaks inside quotes and must come back as they are, although the rows themselves end
    // in CR LF.
    for (int i = 0; i < broken.size(); i += 97)
        broken[i].second = QString(3000, QLatin1Char('\n')) + broken[i].second;
    QTest::newRow("CSV, quoted line breaks") << "r.csv" << commaSeparated(broken).toUtf8() << broken;
    QTest::newRow("CSV, quoted line breaks, UTF-16")
        << "r.csv" << QByteArray("\xFF\xFE") + encoded("UTF-16LE", commaSeparated(broken)) << broken;
}

// Read in blocks, the file gives what it would give read whole: every line and character that crosses a
// block, in every encoding a rule file may have.
void TestRuleFile::largeFileReadAsASmallOne()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(RuleList, expected);
    RuleList rules;
    QString error;
    QVERIFY2(RuleFile::readRules(write(name, bytes), &rules, &error), qPrintable(error));
    // Comparing the sizes first makes a lost or split line show up as a difference in count.
    QCOMPARE(rules.size(), expected.size());
    QCOMPARE(rules, expected);
}

void TestRuleFile::notRegularFileIsRefused_data()
{
    using SpecialFiles::Kind;
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asGrid");
    QTest::addColumn<QString>("message"); // after the path

    // Each row has a name of its own, because m_dir outlives the row and a pipe or folder left by
    // one would be in the way of the next.
    QTest::newRow("named pipe") << Kind::Pipe << "p.tsv" << false << ": not a regular file (named pipe)";
    // The link is followed, and the message says what it leads to.
    QTest::newRow("link to a named pipe")
        << Kind::LinkToPipe << "l.csv" << false << ": not a regular file (named pipe)";
    QTest::newRow("socket") << Kind::Socket << "s.csv" << false << ": not a regular file (socket)";
    QTest::newRow("device node") << Kind::CharacterDevice << "n.tsv" << false
                                 << ": not a regular file (character device)";
    QTest::newRow("folder") << Kind::Folder << "d.csv" << false << ": not a regular file (folder)";
    QTest::newRow("grid, named pipe") << Kind::Pipe << "g.csv" << true << ": not a regular file (named pipe)";
    QTest::newRow("grid, folder") << Kind::Folder << "h.csv" << true << ": not a regular file (folder)";
}

// Refused at once: a named pipe without a writer is not waited on, nor a device read.
void TestRuleFile::notRegularFileIsRefused()
{
    QFETCH(SpecialFiles::Kind, kind);
    QFETCH(QString, name);
    QFETCH(bool, asGrid);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(name);
    // make() returns an empty string on success, otherwise the reason. A kind that cannot be made
    // here skips the row with that reason instead of failing it.
    const QString notMade = SpecialFiles::make(kind, path);
    if (!notMade.isEmpty())
        QSKIP(qPrintable(notMade));
    // Set up after the special file is made and before the read, so that it covers the whole read.
    // The second path is the name with .pipe added, for the row with a link.
    const PipeWatchdog watchdog({path, path + QStringLiteral(".pipe")});
    QString error;
    RuleList rules;
    QStringList files;
    RuleGrid grid;
    QVERIFY2(!(asGrid ? RuleFile::readGrid(path, &files, &grid, &error)
                      : RuleFile::readRules(path, &rules, &error)),
             "read");
    QCOMPARE(error, path + message);
    QVERIFY2(!watchdog.fired(), "waited on the pipe");
}

void TestRuleFile::fileAboveTheLimitIsRefused_data()
{
    QTest::addColumn<bool>("asGrid");
    QTest::newRow("rule file") << false;
    QTest::newRow("grid") << true;
}

// A file of the limit is read; one byte more, and the file is refused for its size, before it is read.
void TestRuleFile::fileAboveTheLimitIsRefused()
{
    QFETCH(bool, asGrid);
    const QByteArray first = asGrid ? "k,a.txt\r\nx,y\r\n" : "x\ty\r\n";
    // Line feeds fill the file up to exactly maxBytes. They are blank lines, which are skipped, so
    // the one rule in front is the whole result. For a rule file "first" is 5 bytes long, for a
    // grid 14.
    QByteArray bytes = first + QByteArray(int(RuleFileText::maxBytes) - first.size(), '\n');
    const QString name = asGrid ? QStringLiteral("limit.csv") : QStringLiteral("limit.tsv");
    const QString path = write(name, bytes);
    QString error;
    RuleList rules;
    QStringList files;
    RuleGrid grid;
    QVERIFY2(asGrid ? RuleFile::readGrid(path, &files, &grid, &error)
                    : RuleFile::readRules(path, &rules, &error),
             qPrintable(error));
    QCOMPARE(asGrid ? grid.rulesFor(0) : rules, RuleList{rule("x", "y")});

    // One more blank line changes nothing in the rules, so the size alone is the reason for
    // refusal.
    bytes += '\n';
    write(name, bytes);
    QVERIFY2(!(asGrid ? RuleFile::readGrid(path, &files, &grid, &error)
                      : RuleFile::readRules(path, &rules, &error)),
             "a file above the limit was read");
    // The size in this text is written out while the bytes follow maxBytes, so a new limit needs
    // this line looked at too.
    QCOMPARE(error, path + QStringLiteral(": larger than 8 MB, the most a rule file may hold"));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRuleFile)
#include "tst_rulefile.moc"
