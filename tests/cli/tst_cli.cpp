/*
 * Runs the darvio program as a separate process on real files and checks the bytes left on disk,
 * the printed text, the exit status and the JSON or CSV report. Tests write their files into the
 * temporary folder that init() makes, start darvio there through run() or runThroughShell(), and
 * look at the returned Finished. A few drive a QProcess themselves, because they redirect standard
 * output or send a signal while darvio works. Functions ending in _data fill the table whose rows
 * the test of the same name is run with. Nothing is shared between tests but m_dir, which is new
 * for each row.
 */
#include "darvioprocess.h"
#include "filebytes.h"
#include "filesystemcalls.h"
#include "pipewatchdog.h"
#include "rulefiletext.h"
#include "specialfiles.h"
#include "wine.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <QElapsedTimer>
#include <QThread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

// Lets the enum travel in a QVariant, which QTest::addColumn and QFETCH need for a column of this
// type. The macro specialises a Qt template, so it has to stand at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(SpecialFiles::Kind)

namespace {

// Gives the bytes a file in the named encoding would hold, without a byte-order mark, from a UTF-8
// literal. For example encoded("UTF-16LE", "甲\n") is 32 75 0A 00. The codec pointer is used at
// once, so codecName has to be a name Qt has a codec for.
QByteArray encoded(const char* codecName, const char* utf8)
{
    // Without this flag Qt's UTF-16 and UTF-32 codecs put a byte-order mark in front. Tests that
    // want a mark add it by hand, and those about files without one depend on its absence.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QString::fromUtf8(utf8);
    return QTextCodec::codecForName(codecName)->fromUnicode(text.constData(), text.size(), &state);
}

// Text that does not parse as a JSON object comes back as an empty object, in which a missing
// number reads as 0 and a missing array as empty. A check that expects 0 therefore needs another
// beside it that expects something present.
QJsonObject jsonFile(const QString& path)
{
    return QJsonDocument::fromJson(readBytes(path)).object();
}

// The path of the one run folder in a backup folder. With no run, or with two or more, the result
// is a null string, so a caller that tests for emptiness notices both a lost run and an unexpected
// second one.
QString onlyRunFolder(const QString& backupFolder)
{
    const QStringList runs = QDir(backupFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return runs.size() == 1 ? backupFolder + QLatin1Char('/') + runs.first() : QString();
}

} // namespace

// darvio as a process on real files: what it writes, what it says, and its exit status.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name before every test function, and again before each data
    // row. It is not run as a test itself.
    void init();
    // Qt Test finds tests among the private slots, and pairs a test with its table by the _data
    // suffix. A new test has to be declared here to be run, and a renamed one has to keep both
    // names in step.
    void folderWithRuleFile_data();
    void folderWithRuleFile();
    void rulesInTheOrderGiven();
    void grid();
    void autoEncodingWritesEachFileBackInItsOwn();
    void conversionAloneAndItsUndo();
    void conversionTargets_data();
    void conversionTargets();
    void unconvertibleCharacterIsNamed();
    void dryRunTouchesNothing();
    void reports();
    void exitStatuses_data();
    void exitStatuses();
    void badInputTouchesNothing_data();
    void badInputTouchesNothing();
    void notRegularRuleFileOrReportIsRefused_data();
    void notRegularRuleFileOrReportIsRefused();
    void ruleFileAboveTheLimitIsRefused();
    void lineEndsKeepAndOnlyMatching();
    void recursiveAndGlob();
    void helpAndVersion();
    void keptLineEndsKeepLoneCarriageReturns();
    void namedWideEncodingWithoutMark_data();
    void namedWideEncodingWithoutMark();
    void argumentNotInTheTerminalsEncodingIsRefused();
    void matchesCountWhatWasWritten_data();
    void matchesCountWhatWasWritten();
    void summaryEscapesAndShortensRules();
    void dryRunNamesTheFirstRowOfACsvRuleFile();
    void dryRunShortensLongMatchLists();
    void bundledOptionsAndCommandsAfterOptions();
    void pruneTakesAnyNumber();
    void reportThatCannotBeWrittenFails();
    void fullOutputFails();
    void closedOutputLosesNeitherReportNorRecord();
    void stopSignalFinishesTheFilesBeingWritten_data();
    void stopSignalFinishesTheFilesBeingWritten();
    void stopSignalFinishesAnInPlaceWrite();
    void longestNameBackedUpAndUndone_data();
    void longestNameBackedUpAndUndone();
    void folderScanReportsWhatItSkips();
    void secondBackupRunLeavesTheFirstAlone();

private:
    // Absolute path of a name inside the temporary folder. The name has to be relative:
    // QTemporaryDir::filePath() gives an empty string for an absolute one.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString write(const QString& name, const QByteArray& bytes);
    Finished run(const QStringList& arguments);
    // darvio through /bin/sh, where a test needs what QProcess cannot give it (raw argument bytes, limits):
    // the script runs darvio as "$0".
    Finished runThroughShell(const QString& script);

    // Owns the current folder. init() replaces it, which deletes the earlier folder with its
    // files, so a path kept from one test means nothing in the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The new folder is made before reset() deletes the old one, so leftovers of the previous row,
// such as a report or a backup folder, cannot be mistaken for results of this one.
void TestCli::init()
{
    m_dir.reset(new QTemporaryDir);
    // When a check in init() fails, Qt Test does not run the test function that would follow, so
    // no test goes on with a folder that was not made.
    QVERIFY2(m_dir->isValid(), "temporary folder");
}

// Returns the full path, which tests use both to read the file back and as an argument for darvio.
// Names such as docs/a.txt rely on writeFixture() making the parent folder, since no test makes it
// first. A plain literal passed as bytes ends at its first zero byte; content with zero bytes
// needs a QByteArray with an explicit length.
QString TestCli::write(const QString& name, const QByteArray& bytes)
{
    return writeFixture(path(name), bytes);
}

// darvio is started with the temporary folder given as its place to work, so relative arguments
// such as r.json or docs mean files there and can be read back through path().
Finished TestCli::run(const QStringList& arguments)
{
    return runDarvio(m_dir->path(), arguments);
}

// Same result as run(), but the script decides how darvio is started. The scripts here use exec,
// so darvio takes the shell's place and the exit status and any death by signal seen below are
// darvio's own, not the shell's account of them.
Finished TestCli::runThroughShell(const QString& script)
{
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the other LC_ variables, so darvio reads its arguments as UTF-8
    // whatever the locale of the machine. The expected message in
    // argumentNotInTheTerminalsEncodingIsRefused() names that encoding.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    // sh -c gives the first argument after the script to the script as $0. The path of darvio thus
    // never becomes part of the script text and needs no quoting beyond "$0".
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral(DARVIO_CLI)});
    Finished finished;
    // After two minutes the process is killed, and waited for once more so that it has ended
    // before the QProcess object goes. The text put in err then shows up in the messages of the
    // tests that print it.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        finished.err = QStringLiteral("darvio did not finish");
        return finished;
    }
    // A crash or a fatal signal becomes -1, which no test here expects, so it cannot pass for an
    // ordinary exit with status 1 or 2.
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

void TestCli::folderWithRuleFile_data()
{
    QTest::addColumn<QString>("ruleFile");
    QTest::addColumn<QByteArray>("rules");

    // In the tab-separated form the quotes are ordinary characters of the keyword. The literal's
    // \\n is a backslash and an n in the file, which darvio turns into a line end in the
    // replacement.
    QTest::newRow("tab-separated") << "rules.tsv" << QByteArray("甲\t乙\nsay \"hi\"\t“hi”\\n\n");
    // The same two rules as CSV: a field holding quotes is enclosed in quotes and its inner ones
    // doubled. The mark at the start must not become part of the first keyword, or 甲 would not be
    // found.
    QTest::newRow("CSV with quotes and byte-order mark")
        << "rules.csv" << QByteArray("\xEF\xBB\xBF甲,乙\r\n\"say \"\"hi\"\"\",“hi”\\n\r\n");
    // The file has no mark and is not valid UTF-8, so this row passes only if darvio goes on to
    // read it as GBK.
    QTest::newRow("CSV in GBK") << "rules.csv" << encoded("GBK", "甲,乙\n\"say \"\"hi\"\"\",“hi”\\n\n");
}

void TestCli::folderWithRuleFile()
{
    QFETCH(QString, ruleFile);
    QFETCH(QByteArray, rules);
    write(ruleFile, rules);
    const QString a = write(QStringLiteral("docs/a.txt"), "甲 say \"hi\"\n");
    const QString b = write(QStringLiteral("docs/b.txt"), "none");
    const QString other = write(QStringLiteral("docs/c.md"), "甲");

    const Finished done = run({QStringLiteral("--rules"), ruleFile, QStringLiteral("docs")});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    // The second rule's replacement ends in a line end and the file's own follows it, so two stand
    // at the end. Both are written as CRLF, the form darvio uses when --line-ends is not given.
    QCOMPARE(readBytes(a), QByteArray("乙 “hi”\r\n\r\n"));
    QCOMPARE(readBytes(b), QByteArray("none"));
    QCOMPARE(readBytes(other), QByteArray("甲"));
    // b.txt has no match and keeps its bytes, yet it counts as rewritten because --only-matching
    // is not given. c.md is not counted at all: a folder gives only its .txt files unless --glob
    // says otherwise.
    QVERIFY2(done.out.contains(QStringLiteral("2 files rewritten, 0 unchanged, 0 failed")),
             qPrintable(done.out));
    QVERIFY2(done.out.contains(QStringLiteral("1. \"甲\" -> \"乙\": 1")), qPrintable(done.out));
}

// Rules from -e, --rules and --rule form one list in command-line order, and each works on what
// the one before it left. Here "a" becomes "b" by the rule file, then "-c" and a line end by
// --rule. With those two swapped the result would be "b".
void TestCli::rulesInTheOrderGiven()
{
    write(QStringLiteral("first.tsv"), "a\tb\n");
    const QString file = write(QStringLiteral("x.txt"), "a");
    // The file is named twice but must be handled once. A second pass would turn the leading "-"
    // into "a" by the first rule, that into "b", and that into "-c" and a line end again, leaving
    // a stray "c" on a second line. The first rule also shows that "-" is taken as a keyword, not
    // as an option.
    const Finished done =
        run({QStringLiteral("-e"), QStringLiteral("-"), QStringLiteral("a"), QStringLiteral("--rules"),
             QStringLiteral("first.tsv"), QStringLiteral("--rule"), QStringLiteral("b"),
             QStringLiteral("-c\\n"), QStringLiteral("-q"), file, file});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QCOMPARE(readBytes(file), QByteArray("-c\r\n"));
    QVERIFY2(done.out.isEmpty(), "quiet prints no summary");
}

void TestCli::grid()
{
    const QString a = write(QStringLiteral("a.txt"), "甲乙");
    const QString b = write(QStringLiteral("sub/b.txt"), "甲乙");
    const QString c = write(QStringLiteral("c.txt"), "甲乙");
    // The header's first cell heads the keyword column and the others name files relative to the
    // grid's folder. Each later row holds a keyword and its replacement for each file, so a.txt
    // gets 1 and x. The quoted "2,2" is one cell, and the row for 甲 ends before the column of
    // c.txt.
    write(QStringLiteral("g.csv"), "关键字,a.txt,sub/b.txt,c.txt\n甲,1,\"2,2\"\n乙,x,y,z\n");
    const Finished done = run({QStringLiteral("--grid"), QStringLiteral("g.csv")});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QCOMPARE(readBytes(a), QByteArray("1x"));
    QCOMPARE(readBytes(b), QByteArray("2,2y"));
    QCOMPARE(readBytes(c), QByteArray("z")); // a cell the row lacks is empty: the keyword is deleted
}

void TestCli::autoEncodingWritesEachFileBackInItsOwn()
{
    const QString utf8 = write(QStringLiteral("u.txt"), "甲\n");
    const QString utf8Marked = write(QStringLiteral("m.txt"), "\xEF\xBB\xBF甲\n");
    const QString gbk = write(QStringLiteral("g.txt"), encoded("GBK", "甲\r\n"));
    const QString utf16 =
        write(QStringLiteral("w.txt"), QByteArray("\xFF\xFE") + encoded("UTF-16LE", "甲\n"));
    const QString big5 = write(QStringLiteral("b.txt"), encoded("Big5", "甲\n"));
    // Enough traditional Chinese for the encoding detector to tell Big5 from GBK.
    const char* const paragraph = "甲方與乙方經過友好協商，就軟體開發與維護服務達成以下協議。\n"
                                  "甲方應於每月五日前提供需求說明，並指定聯絡人負責驗收。\n"
                                  "本協議自雙方簽署之日起生效，有效期間為一年，期滿後得以書面續約。\n"
                                  "未盡事宜，由甲乙雙方另行協商，並以書面補充協議為準。\n";
    const QString big5Paragraph = write(QStringLiteral("t.txt"), encoded("Big5", paragraph));

    // The argument "." takes the .txt files of the temporary folder. t.txt comes out as Big5
    // although the fallback is GBK, so detection has its say before the fallback.
    const Finished done =
        run({QStringLiteral("--encoding"), QStringLiteral("auto"), QStringLiteral("-e"), QStringLiteral("甲"),
             QStringLiteral("乙"), QStringLiteral("--fallback"), QStringLiteral("gbk"),
             QStringLiteral("--report"), QStringLiteral("r.json"), QStringLiteral(".")});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err + done.out));
    QCOMPARE(readBytes(utf8), QByteArray("乙\r\n"));
    QCOMPARE(readBytes(utf8Marked), QByteArray("\xEF\xBB\xBF乙\r\n"));
    QCOMPARE(readBytes(gbk), encoded("GBK", "乙\r\n"));
    QCOMPARE(readBytes(utf16), QByteArray("\xFF\xFE") + encoded("UTF-16LE", "乙\r\n"));
    // Big5 bytes of 甲 happen to be valid GBK too: read and written back as GBK, they stay what they were.
    QCOMPARE(readBytes(big5), encoded("Big5", "甲\r\n"));
    // The expected bytes come from the same replacement done on Unicode text and encoded at the
    // end. Replacing in the Big5 bytes instead could hit the second byte of one character and the
    // first of the next.
    QCOMPARE(readBytes(big5Paragraph),
             encoded("Big5", QString::fromUtf8(paragraph)
                                 .replace(QStringLiteral("甲"), QStringLiteral("乙"))
                                 .replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
                                 .toUtf8()
                                 .constData()));

    const QJsonArray files = QJsonDocument::fromJson(readBytes(path(QStringLiteral("r.json"))))
                                 .object()
                                 .value(QStringLiteral("files"))
                                 .toArray();
    QStringList encodings;
    // Each entry is cut down to name=read/written, which leaves the temporary folder's path out of
    // the comparison. The expected list is in order of name, not in the order the files were made,
    // so it also fixes the order of the report.
    for (const QJsonValue& file : files)
        encodings << QFileInfo(file[QStringLiteral("path")].toString()).fileName() + QLatin1Char('=') +
                         file[QStringLiteral("encoding_read")].toString() + QLatin1Char('/') +
                         file[QStringLiteral("encoding_written")].toString();
    QCOMPARE(encodings,
             (QStringList{QStringLiteral("b.txt=GBK/GBK"), QStringLiteral("g.txt=GBK/GBK"),
                          QStringLiteral("m.txt=UTF-8/UTF-8"), QStringLiteral("t.txt=Big5/Big5"),
                          QStringLiteral("u.txt=UTF-8/UTF-8"), QStringLiteral("w.txt=UTF-16LE/UTF-16LE")}));
}

// A GBK folder to UTF-8 with no rule, kept, and taken back byte for byte.
void TestCli::conversionAloneAndItsUndo()
{
    // The lines end in CRLF already, so darvio's default line ends change nothing and a difference
    // in the bytes can come only from the encoding.
    const QByteArray first = encoded("GBK", "第一个文件\r\n甲\r\n");
    const QByteArray second = encoded("GBK", "第二个\r\n");
    const QByteArray ascii("only ASCII\r\n");
    const QString firstFile = write(QStringLiteral("old/1.txt"), first);
    const QString secondFile = write(QStringLiteral("old/2.txt"), second);
    const QString asciiFile = write(QStringLiteral("old/3.txt"), ascii);

    // No rule is given: --to-encoding is enough work for a run, while the "no rules" row of
    // exitStatuses() without it is a usage error.
    const Finished done =
        run({QStringLiteral("--encoding"), QStringLiteral("gbk"), QStringLiteral("--to-encoding"),
             QStringLiteral("utf-8"), QStringLiteral("--backup"), QStringLiteral("bk"),
             QStringLiteral("--report"), QStringLiteral("r.json"), QStringLiteral("old")});
    QVERIFY2(done.exitCode == 0, qPrintable(done.out + done.err));
    QCOMPARE(readBytes(firstFile), QByteArray("第一个文件\r\n甲\r\n"));
    QCOMPARE(readBytes(secondFile), QByteArray("第二个\r\n"));
    QCOMPARE(readBytes(asciiFile), ascii);
    // The ASCII file's bytes are the same in both encodings: nothing of it is converted.
    QVERIFY2(done.out.contains(QStringLiteral("2 files converted to UTF-8\n")), qPrintable(done.out));
    const QJsonObject report = QJsonDocument::fromJson(readBytes(path(QStringLiteral("r.json")))).object();
    QCOMPARE(report.value(QStringLiteral("converted")).toInt(), 2);

    // --last takes back the newest run in the backup folder. The comparison is with the original
    // GBK bytes, which only the kept copies still hold at this point.
    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QCOMPARE(readBytes(firstFile), first);
    QCOMPARE(readBytes(secondFile), second);
    QCOMPARE(readBytes(asciiFile), ascii);
}

void TestCli::conversionTargets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("expected"); // of the UTF-8 file "甲\n" with the rule 甲 -> 乙
    QTest::newRow("keep") << QStringLiteral("keep") << 0 << QByteArray("乙\r\n");
    QTest::newRow("names in any case")
        << QStringLiteral("UTF-8-BOM") << 0 << QByteArray("\xEF\xBB\xBF乙\r\n");
    QTest::newRow("gb18030") << QStringLiteral("gb18030") << 0 << encoded("GB18030", "乙\r\n");
    QTest::newRow("utf-16le-bom") << QStringLiteral("utf-16le-bom") << 0
                                  << QByteArray("\xFF\xFE") + encoded("UTF-16LE", "乙\r\n");
    // In the rows with exit status 2 the file is expected with its plain LF. Since a written file
    // would get CRLF, this shows that it was not written even without a change of characters.
    QTest::newRow("unknown name: usage error, nothing written")
        << QStringLiteral("latin9") << 2 << QByteArray("甲\n");
    // The same name is accepted by --encoding for reading, as namedWideEncodingWithoutMark()
    // shows. As a target, UTF-16 is taken only in its form with a mark.
    QTest::newRow("utf-16 without mark is no target")
        << QStringLiteral("utf-16le") << 2 << QByteArray("甲\n");
}

void TestCli::conversionTargets()
{
    QFETCH(QString, name);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, expected);
    const QString file = write(QStringLiteral("a.txt"), "甲\n");
    const Finished done = run({QStringLiteral("--to-encoding"), name, QStringLiteral("-e"),
                               QStringLiteral("甲"), QStringLiteral("乙"), file});
    QCOMPARE(done.exitCode, exitCode);
    QCOMPARE(readBytes(file), expected);
    // Only the start of the list of names is compared, so a target added at its end does not break
    // this test.
    if (exitCode == 2)
        QVERIFY2(done.err.contains(QStringLiteral("--to-encoding takes keep, utf-8, utf-8-bom")),
                 qPrintable(done.err));
}

// Never a '?': the file is left as it was, the character named with its place.
void TestCli::unconvertibleCharacterIsNamed()
{
    // The first line can be written in Big5, so the trouble begins only in the second. There 简 is
    // the third character; counted in UTF-8 bytes it would start at the seventh, so the expected
    // column 3 also shows that characters are counted.
    const QByteArray before("繁體\n中文简体\n");
    const QString file = write(QStringLiteral("a.txt"), before);
    const Finished done = run({QStringLiteral("--to-encoding"), QStringLiteral("big5"), file});
    QCOMPARE(done.exitCode, 1);
    QVERIFY2(done.out.contains(QStringLiteral("a.txt: 无法转换为 Big5：第 2 行第 3 列的“简”(U+7B80)")),
             qPrintable(done.out));
    QCOMPARE(readBytes(file), before);
}

void TestCli::dryRunTouchesNothing()
{
    const QString a = write(QStringLiteral("a.txt"), "aab\n");
    const QString bad = write(QStringLiteral("bad.txt"), encoded("GBK", "甲"));
    // The files are dated three days back, so a write would show in the modification time even if
    // it put the same bytes there again.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    for (const QString& file : {a, bad}) {
        QFile handle(file);
        // setFileTime() works only on an open file. The handle is closed at the end of each pass,
        // before darvio looks at the file.
        QVERIFY(handle.open(QIODevice::ReadWrite));
        QVERIFY(handle.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const Finished done =
        run({QStringLiteral("-n"), QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("x"),
             QStringLiteral("-e"), QStringLiteral("b"), QStringLiteral("y"), QStringLiteral("-e"),
             QStringLiteral("q"), QStringLiteral("r"), QStringLiteral("--report"), QStringLiteral("r.csv"),
             QStringLiteral(".")});
    QCOMPARE(done.exitCode, 1); // bad.txt would fail
    QCOMPARE(readBytes(a), QByteArray("aab\n"));
    QCOMPARE(readBytes(bad), encoded("GBK", "甲"));
    for (const QString& file : {a, bad})
        QCOMPARE(QFileInfo(file).lastModified(), old);
    // The counts follow the order of the rules: "aab" holds two a, one b and no q. The path is
    // printed in full although the argument was only ".".
    QVERIFY2(done.out.contains(QStringLiteral("would rewrite ") + a + QStringLiteral(" (matches: 2 1 0)")),
             qPrintable(done.out));
    // bad.txt holds GBK bytes and no encoding is named, so it is read as UTF-8 and refused. The
    // dry run has to read and decode the file to foresee that.
    QVERIFY2(done.out.contains(QStringLiteral("would fail    ") + bad + QStringLiteral(": 编码不符")),
             qPrintable(done.out));
    QVERIFY2(done.out.contains(QStringLiteral(
                 "Dry run, nothing written: 1 file would be rewritten, 0 unchanged, 1 would fail")),
             qPrintable(done.out));
    QVERIFY2(QFile::exists(path(QStringLiteral("r.csv"))), "the report is written also in a dry run");
}

void TestCli::reports()
{
    const QString a = write(QStringLiteral("a.txt"), "a,a\n");
    // The length is given because the constructor would otherwise stop at the zero byte. That byte
    // is what makes darvio report the file as not text.
    const QString bad = write(QStringLiteral("bad.txt"), QByteArray("a\0b", 3));
    const QStringList common{QStringLiteral("-e"),
                             QStringLiteral("a"),
                             QStringLiteral("bb"),
                             QStringLiteral("-e"),
                             QStringLiteral("z"),
                             QStringLiteral("y"),
                             a,
                             bad};
    QCOMPARE(run(common + QStringList{QStringLiteral("--report"), QStringLiteral("r.json")}).exitCode, 1);
    const QJsonObject root = QJsonDocument::fromJson(readBytes(path(QStringLiteral("r.json")))).object();
    QCOMPARE(root[QStringLiteral("rewritten")].toInt(), 1);
    QCOMPARE(root[QStringLiteral("failed")].toInt(), 1);
    const QJsonArray files = root[QStringLiteral("files")].toArray();
    QCOMPARE(files.size(), 2);
    const QJsonObject first = files[0].toObject();
    QCOMPARE(first[QStringLiteral("path")].toString(), a);
    QCOMPARE(first[QStringLiteral("status")].toString(), QStringLiteral("rewritten"));
    QCOMPARE(first[QStringLiteral("encoding_read")].toString(), QStringLiteral("UTF-8"));
    // The four bytes "a,a\n" become "bb,bb\r\n", which is seven: one more for each of the two
    // matches and one for the carriage return.
    QCOMPARE(first[QStringLiteral("bytes_before")].toInt(), 4);
    QCOMPARE(first[QStringLiteral("bytes_after")].toInt(), 7);
    QCOMPARE(first[QStringLiteral("matches")].toArray(), (QJsonArray{2, 0}));
    QVERIFY2(first[QStringLiteral("reason")].isNull(), "no reason for a rewritten file");
    const QJsonObject second = files[1].toObject();
    QCOMPARE(second[QStringLiteral("status")].toString(), QStringLiteral("failed"));
    QCOMPARE(second[QStringLiteral("reason")].toString(), QStringLiteral("不是文本文件"));
    QCOMPARE(second[QStringLiteral("reason_key")].toString(), QStringLiteral("not-text"));

    // The JSON run has turned the file into "bb,bb", where the first rule finds nothing. It is put
    // back so that the CSV run starts from the same state and reports the same numbers.
    writeBytes(a, "a,a\n");
    QCOMPARE(run(common + QStringList{QStringLiteral("--report"), QStringLiteral("r.csv")}).exitCode, 1);
    // The report ends its lines in CRLF and is split at LF, so a carriage return stays at the end
    // of each expected line.
    const QList<QByteArray> lines = readBytes(path(QStringLiteral("r.csv"))).split('\n');
    QCOMPARE(lines.value(0), QByteArray("\xEF\xBB\xBFpath,status,encoding_read,encoding_written,bytes_before,"
                                        "bytes_after,matches_1,matches_2,reason,reason_key\r"));
    QCOMPARE(lines.value(1), a.toUtf8() + ",rewritten,UTF-8,UTF-8,4,7,2,0,,\r");
    // For a failed file the encoding written and the size afterwards are empty, not 0, because
    // nothing was written. Its match counts are 0 for both rules.
    QCOMPARE(lines.value(2), bad.toUtf8() + ",failed,UTF-8,,3,,0,0,不是文本文件,not-text\r");
}

void TestCli::exitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("every file done") << QStringList{QStringLiteral("-e"), QStringLiteral("a"),
                                                    QStringLiteral("b"), QStringLiteral("good.txt")}
                                     << 0;
    // Status 1 means the run took place and something in it failed: gbk.txt is not valid UTF-8,
    // while good.txt beside it can be done. Status 2 in the rows below means the command line was
    // refused.
    QTest::newRow("a file failed") << QStringList{QStringLiteral("-e"), QStringLiteral("a"),
                                                  QStringLiteral("b"), QStringLiteral("good.txt"),
                                                  QStringLiteral("gbk.txt")}
                                   << 1;
    QTest::newRow("usage error") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("good.txt")}
                                 << 2;
    QTest::newRow("no rules") << QStringList{QStringLiteral("good.txt")} << 2;
    QTest::newRow("short options bundled")
        << QStringList{QStringLiteral("-nq"), QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"),
                       QStringLiteral("good.txt")}
        << 0;
    // A letter that takes a value ends the bundle, and what follows it is the value: -nqj1 is -n,
    // -q and -j with 1.
    QTest::newRow("a bundle ending in a value")
        << QStringList{QStringLiteral("-nqj1"), QStringLiteral("-e"), QStringLiteral("a"),
                       QStringLiteral("b"), QStringLiteral("good.txt")}
        << 0;
    QTest::newRow("a bundle with an unknown letter")
        << QStringList{QStringLiteral("-nz"), QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"),
                       QStringLiteral("good.txt")}
        << 2;
}

void TestCli::exitStatuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    write(QStringLiteral("good.txt"), "a");
    write(QStringLiteral("gbk.txt"), encoded("GBK", "甲"));
    const Finished done = run(arguments);
    QVERIFY2(done.exitCode == exitCode, qPrintable(QString::number(done.exitCode) + done.err));
}

void TestCli::badInputTouchesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // %1: the temporary folder

    const QString rules = QStringLiteral("--rules");
    // The expected text stops after "cannot be read: " because the test compares only the start;
    // the reason that follows is left open.
    QTest::newRow("rule file missing")
        << QStringList{rules, QStringLiteral("none.csv"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: none.csv: cannot be read: ");
    // binary.tsv ends in a lone A1 byte. It is no valid UTF-8, and in GBK it is the first half of
    // a pair whose second half is not there.
    QTest::newRow("rule file not decodable")
        << QStringList{rules, QStringLiteral("binary.tsv"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: binary.tsv: cannot be decoded (neither UTF-8, UTF-16 nor GBK)");
    QTest::newRow("malformed CSV line")
        << QStringList{rules, QStringLiteral("open.csv"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: open.csv:2: a quoted field is not closed");
    // The first rule file is good and the second is not. One bad file is enough to refuse the run,
    // so the good rules must not have been applied by then.
    QTest::newRow("empty keyword in a rule file")
        << QStringList{rules, QStringLiteral("ok.tsv"), rules, QStringLiteral("empty.tsv"),
                       QStringLiteral("t.txt")}
        << QStringLiteral("darvio: empty.tsv:2: empty keyword");
    QTest::newRow("empty keyword on the command line")
        << QStringList{QStringLiteral("-e"), QString(), QStringLiteral("x"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: empty keyword in -e");
    // t.txt and ./t.txt are two spellings of one file, which would otherwise receive the
    // replacements of two columns. The names have to be compared as files, not as text.
    QTest::newRow("grid names a file twice")
        << QStringList{QStringLiteral("--grid"), QStringLiteral("twice.csv")}
        << QStringLiteral("darvio: twice.csv:1: the header names the file ./t.txt twice");
    QTest::newRow("grid names a missing file")
        << QStringList{QStringLiteral("--grid"), QStringLiteral("missing.csv")}
        << QStringLiteral("darvio: missing.csv: the header names no such file: %1/gone.txt");
    // Columns are counted from 1 with the keyword column included: k, in.txt, and then ../t.txt as
    // the third. Names are relative to the grid's folder sub, so this one leads out of it.
    QTest::newRow("grid names a file outside its folder")
        << QStringList{QStringLiteral("--grid"), QStringLiteral("sub/outside.csv")}
        << QStringLiteral("darvio: sub/outside.csv:1: column 3 of the header names a file outside the grid's "
                          "folder: ../t.txt");
    QTest::newRow("missing input") << QStringList{rules, QStringLiteral("ok.tsv"), QStringLiteral("t.txt"),
                                                  QStringLiteral("gone.txt")}
                                   << QStringLiteral("darvio: no such file or folder: gone.txt");
    QTest::newRow("unknown encoding") << QStringList{QStringLiteral("--encoding"), QStringLiteral("klingon"),
                                                     rules, QStringLiteral("ok.tsv"), QStringLiteral("t.txt")}
                                      << QStringLiteral("darvio: unknown encoding \"klingon\"");
    QTest::newRow("bad line ends") << QStringList{QStringLiteral("--line-ends"), QStringLiteral("cr"), rules,
                                                  QStringLiteral("ok.tsv"), QStringLiteral("t.txt")}
                                   << QStringLiteral(
                                          "darvio: --line-ends takes crlf, lf or keep, not \"cr\"");
    QTest::newRow("grid with files") << QStringList{QStringLiteral("--grid"), QStringLiteral("twice.csv"),
                                                    QStringLiteral("t.txt")}
                                     << QStringLiteral("darvio: --grid names its files in its header");
    // Where the expected text ends in a line end, nothing may follow the message on its line,
    // although only the start of the error output is compared.
    QTest::newRow("empty rule file") << QStringList{rules, QStringLiteral("ok.tsv"), rules,
                                                    QStringLiteral("nothing.tsv"), QStringLiteral("t.txt")}
                                     << QStringLiteral("darvio: nothing.tsv: holds no rules\n");
    QTest::newRow("rule file of blank lines")
        << QStringList{rules, QStringLiteral("blank.csv"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: blank.csv: holds no rules\n");
    QTest::newRow("no files found") << QStringList{rules, QStringLiteral("ok.tsv"), QStringLiteral("hollow")}
                                    << QStringLiteral("darvio: no files found in the folders given\n");
    // -q silences the summary, not the errors.
    QTest::newRow("no files found, quiet")
        << QStringList{QStringLiteral("-q"), rules, QStringLiteral("ok.tsv"), QStringLiteral("hollow")}
        << QStringLiteral("darvio: no files found in the folders given\n");
    QTest::newRow("unknown letter in a bundle")
        << QStringList{QStringLiteral("-nx"), rules, QStringLiteral("ok.tsv"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: unknown option -x\n");
}

// Every fixture is made for every row, and the arguments choose which of them matter. t.txt would
// change under the rule of ok.tsv or the grids, so an early write would show in its bytes.
void TestCli::badInputTouchesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const QString target = write(QStringLiteral("t.txt"), "a\n");
    write(QStringLiteral("binary.tsv"), "a\t\xA1");
    write(QStringLiteral("open.csv"), "a,b\n\"c,d\n");
    write(QStringLiteral("ok.tsv"), "a\tb\n");
    write(QStringLiteral("empty.tsv"), "a\tb\n\tc\n");
    write(QStringLiteral("twice.csv"), "k,t.txt,./t.txt\na,1,2\n");
    write(QStringLiteral("missing.csv"), "k,t.txt,gone.txt\na,1,2\n");
    write(QStringLiteral("nothing.tsv"), "");
    write(QStringLiteral("blank.csv"), "\r\n\n");
    write(QStringLiteral("hollow/other.md"), "a");
    write(QStringLiteral("sub/in.txt"), "a\n");
    write(QStringLiteral("sub/outside.csv"), "k,in.txt,../t.txt\na,1,2\n");

    const Finished done = run(arguments);
    QCOMPARE(done.exitCode, 2);
    // arg() puts the temporary folder in place of %1 and gives a message without %1 back as it is,
    // so the rows need not be told apart.
    QVERIFY2(done.err.startsWith(message.arg(m_dir->path())), qPrintable(done.err));
    QCOMPARE(readBytes(target), QByteArray("a\n"));
    QVERIFY2(done.out.isEmpty(), qPrintable(done.out));
}

void TestCli::notRegularRuleFileOrReportIsRefused_data()
{
    using SpecialFiles::Kind;
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments"); // t.txt is there to be rewritten
    QTest::addColumn<QString>("reason");

    const QString pipe = QStringLiteral("not a regular file (named pipe)");
    const QString device = QStringLiteral("not a regular file (character device)");
    const QString folder = QStringLiteral("not a regular file (folder)");
    // These two build the arguments around the special file's name, which stands in the name
    // column as well. The two have to agree: the test makes the file from the column while darvio
    // opens the one in the arguments.
    const auto rules = [](const char* name) {
        return QStringList{QStringLiteral("--rules"), QString::fromUtf8(name), QStringLiteral("t.txt")};
    };
    const auto report = [](const char* name) {
        return QStringList{QStringLiteral("--report"), QString::fromUtf8(name), QStringLiteral("-e"),
                           QStringLiteral("a"),        QStringLiteral("b"),     QStringLiteral("t.txt")};
    };
    QTest::newRow("--rules, named pipe") << Kind::Pipe << "p.tsv" << rules("p.tsv") << pipe;
    QTest::newRow("--rules, link to a named pipe") << Kind::LinkToPipe << "l.csv" << rules("l.csv") << pipe;
    QTest::newRow("--rules, device node") << Kind::CharacterDevice << "n.tsv" << rules("n.tsv") << device;
    QTest::newRow("--rules, folder") << Kind::Folder << "d.csv" << rules("d.csv") << folder;
    QTest::newRow("--grid, named pipe")
        << Kind::Pipe << "g.csv" << QStringList{QStringLiteral("--grid"), QStringLiteral("g.csv")} << pipe;
    QTest::newRow("--report, named pipe") << Kind::Pipe << "r.json" << report("r.json") << pipe;
    QTest::newRow("--report, link to a named pipe") << Kind::LinkToPipe << "r.csv" << report("r.csv") << pipe;
    QTest::newRow("--report, device node") << Kind::CharacterDevice << "r.json" << report("r.json") << device;
    QTest::newRow("--report, folder") << Kind::Folder << "r.json" << report("r.json") << folder;
}

// Refused at once as bad input, before any file is touched: a rule file that is not a regular file is not
// waited on or read, and a report is not put in place of a pipe or a device.
void TestCli::notRegularRuleFileOrReportIsRefused()
{
    QFETCH(SpecialFiles::Kind, kind);
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString target = write(QStringLiteral("t.txt"), "a\n");
    const QString special = path(name);
    // make() returns an empty string on success and otherwise the reason why the file could not be
    // made. The skip ends only this row; the others still run.
    const QString notMade = SpecialFiles::make(kind, special);
    if (!notMade.isEmpty())
        QSKIP(qPrintable(notMade));
    // Opening a named pipe normally waits until its other end is opened too, so a darvio that
    // opened it could hang. The watchdog is therefore in place before darvio starts, and fired()
    // is asked at the end: the right message is not enough if darvio waited first.
    const PipeWatchdog watchdog({special, special + QStringLiteral(".pipe")});
    const Finished done = run(arguments);
    QCOMPARE(done.exitCode, 2);
    QCOMPARE(done.err, QStringLiteral("darvio: ") + name + QStringLiteral(": ") + reason + QLatin1Char('\n'));
    QCOMPARE(readBytes(target), QByteArray("a\n"));
    // Exit status and message could be right even if the report had replaced the pipe or device,
    // so the kind of the file is looked at again.
    QVERIFY2(SpecialFiles::isStill(kind, special), "it is still what it was, not a regular file");
    QVERIFY2(!watchdog.fired(), "darvio waited on the pipe");
}

// The limit is said, rather than the file read however large it is.
void TestCli::ruleFileAboveTheLimitIsRefused()
{
    const QString target = write(QStringLiteral("t.txt"), "a\n");
    // The file is four bytes above the limit: one valid rule of four bytes, then maxBytes line
    // ends. Blank lines are no fault in themselves, so its size is the only reason left to refuse
    // it.
    write(QStringLiteral("big.tsv"), "a\tb\n" + QByteArray(int(RuleFileText::maxBytes), '\n'));
    const Finished done =
        run({QStringLiteral("--rules"), QStringLiteral("big.tsv"), QStringLiteral("t.txt")});
    QCOMPARE(done.exitCode, 2);
    QCOMPARE(done.err, QStringLiteral("darvio: big.tsv: larger than 8 MB, the most a rule file may hold\n"));
    QCOMPARE(readBytes(target), QByteArray("a\n"));
}

void TestCli::lineEndsKeepAndOnlyMatching()
{
    const QString lf = write(QStringLiteral("lf.txt"), "a\nb\r\n");
    const QString crlf = write(QStringLiteral("crlf.txt"), "a\r\nb\n");
    const QString untouched = write(QStringLiteral("none.txt"), "b\n\rb");
    // With keep, a file is given the kind of line end it has first: lf.txt starts with LF and
    // loses its one CRLF, crlf.txt the other way round. none.txt has no match and with
    // --only-matching is not written, so its mixed ends stay.
    const Finished done =
        run({QStringLiteral("--line-ends"), QStringLiteral("keep"), QStringLiteral("--only-matching"),
             QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("x"), lf, crlf, untouched});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QCOMPARE(readBytes(lf), QByteArray("x\nb\n"));
    QCOMPARE(readBytes(crlf), QByteArray("x\r\nb\r\n"));
    QCOMPARE(readBytes(untouched), QByteArray("b\n\rb"));
    QVERIFY2(done.out.contains(QStringLiteral("2 files rewritten, 1 unchanged, 0 failed")),
             qPrintable(done.out));

    // crlf.txt now holds "x" and "b" with CRLF. Naming lf turns both line ends, and the rule takes
    // x back to a.
    QCOMPARE(run({QStringLiteral("--line-ends"), QStringLiteral("lf"), QStringLiteral("-e"),
                  QStringLiteral("x"), QStringLiteral("a"), crlf})
                 .exitCode,
             0);
    QCOMPARE(readBytes(crlf), QByteArray("a\nb\n"));
}

void TestCli::recursiveAndGlob()
{
    const QString top = write(QStringLiteral("d/top.txt"), "a");
    const QString deep = write(QStringLiteral("d/s/deep.txt"), "a");
    const QString md = write(QStringLiteral("d/s/x.md"), "a");
    QCOMPARE(
        run({QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")}).exitCode,
        0);
    // The three contents are joined in the order top, deep, md. Without -r only the file directly
    // in d is changed, which gives "b", "a", "a".
    QCOMPARE(readBytes(top) + readBytes(deep) + readBytes(md), QByteArray("baa"));
    QCOMPARE(run({QStringLiteral("-r"), QStringLiteral("--glob"), QStringLiteral("*.md"),
                  QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")})
                 .exitCode,
             0);
    // --glob takes the place of the default pattern rather than adding to it: deep.txt still holds
    // a matching "a" but is no longer among the files, so only the last letter changes.
    QCOMPARE(readBytes(top) + readBytes(deep) + readBytes(md), QByteArray("bac"));
#ifdef Q_OS_UNIX
    // A link back to a parent folder ends the walk rather than going round.
    QVERIFY(QFile::link(path(QStringLiteral("d")), path(QStringLiteral("d/s/loop"))));
    // The link makes d contain itself by way of d/s/loop. Status 0 shows that the repeated folder
    // is neither walked without end nor counted as a failure.
    QCOMPARE(run({QStringLiteral("-r"), QStringLiteral("-e"), QStringLiteral("b"), QStringLiteral("e"),
                  QStringLiteral("d")})
                 .exitCode,
             0);
    QCOMPARE(readBytes(top), QByteArray("e"));
#endif
}

void TestCli::helpAndVersion()
{
    const Finished help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // Only key phrases are looked for, so the help can be reworded around them. The phrase itself
    // is the failure message and tells which one is missing.
    for (const char* part : {"--rules FILE", "--grid GRID.csv", "--dry-run", "--report FILE",
                             "--encoding NAME", "--to-encoding NAME", "--backup FOLDER", "darvio undo",
                             "darvio backups", "Examples:", "Exit status"})
        QVERIFY2(help.out.contains(QLatin1String(part)), part);
    const Finished version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(version.out.startsWith(QStringLiteral("darvio ")), qPrintable(version.out));
}

void TestCli::keptLineEndsKeepLoneCarriageReturns()
{
    const QString cr = write(QStringLiteral("cr.txt"), "l1\rl2\r");
    const QString mixed = write(QStringLiteral("mixed.txt"), "l1\r\nl2\rl1\n");
    // darvio receives a backslash and an n and makes them a line end in the keyword. It has to
    // match the lone CR in cr.txt as well as the CRLF and the LF in mixed.txt.
    const Finished done = run({QStringLiteral("--line-ends"), QStringLiteral("keep"), QStringLiteral("-e"),
                               QStringLiteral("l1\\n"), QStringLiteral("x-"), cr, mixed});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QCOMPARE(readBytes(cr), QByteArray("x-l2\r"));
    // Every line end of the file's first kind; a lone carriage return is one too, not a character to drop.
    QCOMPARE(readBytes(mixed), QByteArray("x-l2\r\nx-"));
}

void TestCli::namedWideEncodingWithoutMark_data()
{
    QTest::addColumn<QStringList>("encodingOptions");
    QTest::addColumn<QByteArray>("codec");

    QTest::newRow("utf-16le named") << QStringList{QStringLiteral("--encoding"), QStringLiteral("utf-16le")}
                                    << QByteArray("UTF-16LE");
    QTest::newRow("utf-16be named") << QStringList{QStringLiteral("--encoding"), QStringLiteral("utf-16be")}
                                    << QByteArray("UTF-16BE");
    QTest::newRow("utf-32le named") << QStringList{QStringLiteral("--encoding"), QStringLiteral("utf-32le")}
                                    << QByteArray("UTF-32LE");
    // Nothing names the encoding for certain here: the file has no mark and the choice is
    // automatic, so UTF-16LE can come only from the fallback.
    QTest::newRow("utf-16le as fallback")
        << QStringList{QStringLiteral("--encoding"), QStringLiteral("auto"), QStringLiteral("--fallback"),
                       QStringLiteral("utf-16le")}
        << QByteArray("UTF-16LE");
}

void TestCli::namedWideEncodingWithoutMark()
{
    QFETCH(QStringList, encodingOptions);
    QFETCH(QByteArray, codec);
    // In these encodings the letter a brings zero bytes with it. Such bytes make a UTF-8 file
    // count as not text, as in reports(), but must not do so when the file is read as a wide
    // encoding.
    const QString file = write(QStringLiteral("wide.txt"), encoded(codec.constData(), "甲 a\n"));
    const Finished done = run(encodingOptions + QStringList{QStringLiteral("-e"), QStringLiteral("甲"),
                                                            QStringLiteral("乙"), file});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err + done.out));
    // The line end is widened like other characters: in UTF-16LE it is 0D 00 0A 00. The expected
    // bytes have no mark, so none may be added to a file that came without one.
    QCOMPARE(readBytes(file), encoded(codec.constData(), "乙 a\r\n"));
}

void TestCli::argumentNotInTheTerminalsEncodingIsRefused()
{
#ifdef Q_OS_UNIX
    const QString file = write(QStringLiteral("t.txt"), "a\n");
    // 中 as a GBK terminal sends it, to a program that reads its arguments as UTF-8.
    const Finished refused =
        runThroughShell(QStringLiteral("exec \"$0\" -e a \"$(printf '\\326\\320')\" t.txt"));
    QCOMPARE(refused.exitCode, 2);
    QCOMPARE(refused.err,
             QStringLiteral(
                 "darvio: argument 3 is not valid in the terminal's encoding (UTF-8): \"\\xD6\\xD0\"\n"));
    QCOMPARE(readBytes(file), QByteArray("a\n"));

    const Finished taken =
        runThroughShell(QStringLiteral("exec \"$0\" -q -e a \"$(printf '\\344\\270\\255')\" t.txt"));
    QVERIFY2(taken.exitCode == 0, qPrintable(taken.err));
    QCOMPARE(readBytes(file), QByteArray("中\r\n"));
#else
    QSKIP("Windows gives the arguments as UTF-16");
#endif
}

void TestCli::matchesCountWhatWasWritten_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("run") << false;
    QTest::newRow("dry run") << true;
}

void TestCli::matchesCountWhatWasWritten()
{
    QFETCH(bool, dryRun);
    const QString good = write(QStringLiteral("good.txt"), "aa");
    // The rules match, but Latin-1 has no 中 to write: the file fails after its matches were counted.
    const QString failing = write(QStringLiteral("failing.txt"), "aaax");
    QStringList arguments{QStringLiteral("--encoding"),
                          QStringLiteral("iso-8859-1"),
                          QStringLiteral("-e"),
                          QStringLiteral("a"),
                          QStringLiteral("b"),
                          QStringLiteral("-e"),
                          QStringLiteral("x"),
                          QStringLiteral("中"),
                          QStringLiteral("--report"),
                          QStringLiteral("r.json"),
                          good,
                          failing};
    // A dry run has to reach the same numbers without writing, so it too must find out that the
    // second file cannot be encoded.
    if (dryRun)
        arguments.prepend(QStringLiteral("-n"));
    const Finished done = run(arguments);
    QCOMPARE(done.exitCode, 1);
    const QString heading = dryRun
                                ? QStringLiteral("Matches per rule, in the files that would be rewritten:\n")
                                : QStringLiteral("Matches per rule, in the files rewritten:\n");
    QVERIFY2(done.out.contains(heading + QStringLiteral("  1. \"a\" -> \"b\": 2\n  2. \"x\" -> \"中\": 0\n")),
             qPrintable(done.out));
    const QJsonArray rules = jsonFile(path(QStringLiteral("r.json")))[QStringLiteral("rules")].toArray();
    QCOMPARE(rules.size(), 2);
    QCOMPARE(rules[0][QStringLiteral("matches")].toInt(), 2);
    QCOMPARE(rules[1][QStringLiteral("matches")].toInt(), 0);
}

void TestCli::summaryEscapesAndShortensRules()
{
    const QString file = write(QStringLiteral("t.txt"), "\"");
    QByteArray many;
    // Thirty rules from the file follow three from the command line, 33 in all. Twenty are listed,
    // which leaves the 13 counted in the last line of the summary.
    for (int i = 1; i <= 30; ++i)
        many += "k" + QByteArray::number(i) + "\tr\n";
    write(QStringLiteral("many.tsv"), many);
    const QString longKeyword = QString(100, QLatin1Char('k'));
    // The first rule's replacement is a real tab, the second's is a backslash and an n that darvio
    // reads as a line end. The summary prints both as escapes, so a rule stays on one line.
    const Finished done =
        run({QStringLiteral("-e"), QStringLiteral("\""), QStringLiteral("\t"), QStringLiteral("-e"),
             QStringLiteral("x\\y"), QStringLiteral("\\n"), QStringLiteral("-e"), longKeyword,
             QStringLiteral("z"), QStringLiteral("--rules"), QStringLiteral("many.tsv"), file});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    const QStringList lines = done.out.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(1), QStringLiteral("Matches per rule, in the files rewritten:"));
    QCOMPARE(lines.value(2), QStringLiteral("  1. \"\\\"\" -> \"\\t\": 1"));
    QCOMPARE(lines.value(3), QStringLiteral("  2. \"x\\\\y\" -> \"\\n\": 0"));
    // The rule's text is cut to 80 characters: the opening quote, 76 letters and three dots.
    // Nothing of its replacement is left, but the count still follows.
    QCOMPARE(lines.value(4),
             QStringLiteral("  3. \"") + QString(76, QLatin1Char('k')) + QStringLiteral("...: 0"));
    QCOMPARE(lines.value(21), QStringLiteral("  20. \"k17\" -> \"r\": 0"));
    QCOMPARE(
        lines.value(22),
        QStringLiteral("  ... 13 more rules, 0 matches among them (every rule in the report: --report)"));
    // The output ends in a line end, so the split gives an empty last piece. With the size checked
    // too, nothing can follow the shortened list unnoticed.
    QCOMPARE(lines.value(23), QString());
    QCOMPARE(lines.size(), 24);
}

void TestCli::dryRunNamesTheFirstRowOfACsvRuleFile()
{
    const QString file = write(QStringLiteral("t.txt"), "a");
    write(QStringLiteral("r.csv"), "keyword,replacement\na,b\n");
    const Finished done =
        run({QStringLiteral("-n"), QStringLiteral("--rules"), QStringLiteral("r.csv"), file});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    // The note comes before anything else in the output and leaves the exit status at 0: the row
    // is used as a rule, and the reader is only told so.
    QVERIFY2(
        done.out.startsWith(QStringLiteral("note: r.csv: its first row is a rule like any other, \"keyword\" "
                                           "-> \"replacement\" (a rule file has no header row)\n")),
        qPrintable(done.out));
    const Finished help = run({QStringLiteral("--help")});
    QVERIFY2(help.out.contains(QStringLiteral("no header row")), qPrintable(help.out));
}

void TestCli::dryRunShortensLongMatchLists()
{
    const QString file = write(QStringLiteral("t.txt"), "<1> <25> <25>");
    QByteArray many;
    // The angle brackets keep the keywords apart. With bare numbers, the rules 2 and 5 would find
    // their digits inside 25 and change the counts.
    for (int i = 1; i <= 30; ++i)
        many += "<" + QByteArray::number(i) + ">\tr\n";
    write(QStringLiteral("many.tsv"), many);
    const Finished done =
        run({QStringLiteral("-n"), QStringLiteral("--rules"), QStringLiteral("many.tsv"), file});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    // The first line lists twenty counts and adds up the other ten rules. <1> is found once and
    // <25> twice, so the list starts with 1 and the sum is 2.
    QCOMPARE(done.out.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("would rewrite ") + file +
                 QStringLiteral(
                     " (matches: 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ... 2 in the other 10 rules)"));
}

void TestCli::bundledOptionsAndCommandsAfterOptions()
{
    const QString file = write(QStringLiteral("t.txt"), "a");
    // Both letters of the bundle must take effect: -n leaves the file as it was, and -q leaves
    // nothing on standard output.
    const Finished dry =
        run({QStringLiteral("-nq"), QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"), file});
    QCOMPARE(dry.exitCode, 0);
    QCOMPARE(dry.out, QString());
    QCOMPARE(readBytes(file), QByteArray("a"));

    QCOMPARE(run({QStringLiteral("-q"), QStringLiteral("--backup"), QStringLiteral("bk"),
                  QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"), file})
                 .exitCode,
             0);
    QCOMPARE(readBytes(file), QByteArray("b"));
    // "undo" after an option is the command, not a file named undo.
    const Finished undo =
        run({QStringLiteral("-q"), QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undo.exitCode == 0, qPrintable(undo.err));
    QCOMPARE(undo.out, QString());
    QCOMPARE(readBytes(file), QByteArray("a"));
}

void TestCli::pruneTakesAnyNumber()
{
    const QString file = write(QStringLiteral("t.txt"), "a");
    QCOMPARE(run({QStringLiteral("-q"), QStringLiteral("--backup"), QStringLiteral("bk"),
                  QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"), file})
                 .exitCode,
             0);
    // The number does not fit in 32 bits, whose signed maximum is 2147483647. It has to mean more
    // runs than there are; cut down to a small or negative number it could delete the run that is
    // to be kept.
    const Finished done = run({QStringLiteral("backups"), QStringLiteral("bk"), QStringLiteral("--prune"),
                               QStringLiteral("99999999999")});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QVERIFY2(!onlyRunFolder(path(QStringLiteral("bk"))).isEmpty(), "the run is kept");
}

void TestCli::reportThatCannotBeWrittenFails()
{
#ifdef Q_OS_UNIX
    QStringList files;
    // The report has to outgrow the 4 KB limit set below while a text file of one letter stays far
    // under it. With 40 files, a little over 102 bytes for each entry is enough.
    for (int i = 0; i < 40; ++i)
        files << write(QStringLiteral("f%1.txt").arg(i), "a");
    write(QStringLiteral("r.json"), "the last good report");
    // Files may grow to 4 KB at most (dash counts 512-byte blocks): the small files can be written, the
    // report cannot; the signal that would end darvio at the limit is ignored, so the write fails instead.
    const Finished done =
        runThroughShell(QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" -q --report r.json -e a b ") +
                        files.join(QLatin1Char(' ')));
    QCOMPARE(done.exitCode, 1);
    QCOMPARE(done.err, QStringLiteral("darvio: r.json: the report cannot be written: File too large\n"));
    // The earlier report is still whole, so the new one may not be written over it directly. The
    // files themselves were done: the failure concerns only the report.
    QCOMPARE(readBytes(path(QStringLiteral("r.json"))), QByteArray("the last good report"));
    QCOMPARE(readBytes(files.last()), QByteArray("b"));
#else
    QSKIP("file size limits are POSIX");
#endif
}

void TestCli::fullOutputFails()
{
#ifdef Q_OS_LINUX
    const QString file = write(QStringLiteral("t.txt"), "a");
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // Writing to /dev/full fails as on a full disk. The test has its own QProcess because standard
    // output must be connected to the device before the start.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(DARVIO_CLI), {QStringLiteral("-n"), QStringLiteral("-e"),
                                               QStringLiteral("a"), QStringLiteral("b"), file});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The dry run itself has nothing to complain about, so status 1 comes from the lost output
    // alone.
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
             QStringLiteral(
                 "darvio: the output could not be written: standard output: No space left on device\n"));
#else
    QSKIP("/dev/full is Linux's");
#endif
}

void TestCli::closedOutputLosesNeitherReportNorRecord()
{
#ifdef Q_OS_UNIX
    // More failures than a pipe holds, to a reader that stops at once: darvio | head -c 1.
    QStringList files{write(QStringLiteral("good.txt"), "a")};
    // The zero byte makes each of these files fail, and each failure is printed with its path. The
    // 3000 names alone come to more than 120000 bytes, above the 64 KB a Linux pipe holds by
    // default.
    for (int i = 0; i < 3000; ++i)
        files << write(QStringLiteral("a-file-whose-long-name-fills-the-pipe-%1.txt").arg(i),
                       QByteArray("a\0", 2));
    QProcess darvio;
    QProcess head;
    darvio.setWorkingDirectory(m_dir->path());
    // The two processes have to be joined before either is started, since the pipe is handed over
    // at the start.
    darvio.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("1")});
    darvio.start(QStringLiteral(DARVIO_CLI),
                 QStringList{QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("--report"),
                             QStringLiteral("r.json"), QStringLiteral("-e"), QStringLiteral("a"),
                             QStringLiteral("b")} +
                     files);
    QVERIFY(darvio.waitForFinished(120000));
    QVERIFY(head.waitForFinished(10000));
    // A write to a pipe without a reader raises SIGPIPE, which ends a program by default. A normal
    // exit shows that darvio lives on to write its report and close its record.
    QCOMPARE(darvio.exitStatus(), QProcess::NormalExit);
    QCOMPARE(darvio.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(darvio.readAllStandardError()),
             QStringLiteral("darvio: the output could not be written: standard output: Broken pipe\n"));
    QCOMPARE(readBytes(files.first()), QByteArray("b"));
    const QJsonObject report = jsonFile(path(QStringLiteral("r.json")));
    QCOMPARE(report[QStringLiteral("rewritten")].toInt(), 1);
    QCOMPARE(report[QStringLiteral("failed")].toInt(), 3000);
    const QJsonObject manifest =
        jsonFile(onlyRunFolder(path(QStringLiteral("bk"))) + QStringLiteral("/manifest.json"));
    QVERIFY2(manifest[QStringLiteral("finished")].isString(), "the run is recorded as finished");
    // The record lists the files of the run, not only those changed: the 3000 failures and the one
    // rewritten.
    QCOMPARE(manifest[QStringLiteral("files")].toArray().size(), 3001);
#else
    QSKIP("closed pipes end programs on Unix only");
#endif
}

void TestCli::stopSignalFinishesTheFilesBeingWritten_data()
{
#ifdef Q_OS_UNIX
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
#endif
}

void TestCli::stopSignalFinishesTheFilesBeingWritten()
{
#ifdef Q_OS_UNIX
    QFETCH(int, signal);
    // Each file is 17 bytes times 16384, about 272 KB. With 300 of them and a single worker, there
    // is work left when the signal arrives.
    const QByteArray original = QByteArray("alpha beta gamma\n").repeated(16 * 1024);
    const QByteArray rewritten = QByteArray("ALPHA beta gamma\r\n").repeated(16 * 1024);
    QStringList files;
    // The number is padded to four digits, as in k0007.txt, so sorting by name and the order given
    // are the same. The wait below relies on the first file being done early.
    for (int i = 0; i < 300; ++i)
        files << write(QStringLiteral("k%1.txt").arg(i, 4, 10, QLatin1Char('0')), original);
    QProcess darvio;
    darvio.setWorkingDirectory(m_dir->path());
    darvio.start(QStringLiteral(DARVIO_CLI),
                 QStringList{QStringLiteral("-j1"), QStringLiteral("--backup"), QStringLiteral("bk"),
                             QStringLiteral("--report"), QStringLiteral("r.json"), QStringLiteral("-e"),
                             QStringLiteral("alpha"), QStringLiteral("ALPHA")} +
                     files);
    QVERIFY(darvio.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    // The signal is sent only once the first file has changed, which shows that darvio is at work
    // and not still starting. The limit of 60 seconds keeps a darvio that never writes from
    // hanging the test.
    while (readBytes(files.first()) == original && waited.elapsed() < 60000)
        QThread::msleep(1);
    QCOMPARE(::kill(pid_t(darvio.processId()), signal), 0);
    QVERIFY(darvio.waitForFinished(60000));

    QCOMPARE(darvio.exitStatus(), QProcess::NormalExit);
    // Both signals are expected to end in 130, and as a normal exit: darvio handles the signal and
    // leaves by itself.
    QCOMPARE(darvio.exitCode(), 130);
    int done = 0;
    for (const QString& file : qAsConst(files)) {
        const QByteArray bytes = readBytes(file);
        // A file is wholly old or wholly new. Anything else would be a write broken off by the
        // signal.
        QVERIFY2(bytes == original || bytes == rewritten, qPrintable(file + QStringLiteral(" is neither")));
        done += bytes == rewritten ? 1 : 0;
    }
    QVERIFY2(done < files.size(), "the signal came after the last file: the test proved nothing");
    const QString out = QString::fromLocal8Bit(darvio.readAllStandardOutput());
    // How many files were done depends on timing, so the expected sentence is built from the count
    // found on disk. For one file it uses the singular.
    QVERIFY2(
        out.startsWith(QStringLiteral("Stopped: %1 rewritten, 0 unchanged, 0 failed, %2 not started and left "
                                      "as they were")
                           .arg(done == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(done))
                           .arg(files.size() - done)),
        qPrintable(out));
    QCOMPARE(QString::fromLocal8Bit(darvio.readAllStandardError()),
             QStringLiteral("darvio: stopping: the files being written are finished, no other is started\n"));

    const QJsonObject report = jsonFile(path(QStringLiteral("r.json")));
    QCOMPARE(report[QStringLiteral("rewritten")].toInt(), done);
    QCOMPARE(report[QStringLiteral("not_started")].toInt(), files.size() - done);
    QCOMPARE(report[QStringLiteral("stopped")].toBool(), true);
    const QJsonObject manifest =
        jsonFile(onlyRunFolder(path(QStringLiteral("bk"))) + QStringLiteral("/manifest.json"));
    QVERIFY2(manifest[QStringLiteral("finished")].isString(), "the run is recorded as finished");
    // Files that were never started are in the record as well, so its size is that of the whole
    // command line.
    QCOMPARE(manifest[QStringLiteral("files")].toArray().size(), files.size());
#else
    QSKIP("signals are POSIX; Windows' console handler is not tested here");
#endif
}

void TestCli::stopSignalFinishesAnInPlaceWrite()
{
#ifdef Q_OS_UNIX
    // A file with a second hard link is written in place: a stop in the middle of that write would leave
    // it part new, part old.
    const QByteArray original = QByteArray("old line here\n").repeated(3 * 1024 * 1024);
    const QString file = write(QStringLiteral("big.txt"), original);
    QCOMPARE(::link(QFile::encodeName(file).constData(),
                    QFile::encodeName(path(QStringLiteral("link.txt"))).constData()),
             0);
    // The file's modification time changes when the in-place write begins. Looked at without opening the
    // file: a file open in another program is not written in place.
    const auto identity = [&file] {
        FileSystemCalls::Identity now;
        QString error;
        FileSystemCalls::identityOf(file, &now, &error);
        return now;
    };
    const FileSystemCalls::Identity before = identity();
    QProcess darvio;
    darvio.setWorkingDirectory(m_dir->path());
    darvio.start(QStringLiteral(DARVIO_CLI),
                 {QStringLiteral("-e"), QStringLiteral("old"), QStringLiteral("NEW"), file});
    QVERIFY(darvio.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    // The wait ends when the file's identity changes, when darvio ends, or after 60 seconds. The
    // checks below then decide whether the signal came in time: only a stopped run exits with 130.
    while (identity() == before && darvio.state() == QProcess::Running && waited.elapsed() < 60000)
        QThread::msleep(1);
    QCOMPARE(::kill(pid_t(darvio.processId()), SIGINT), 0);
    QVERIFY(darvio.waitForFinished(60000));
    QCOMPARE(darvio.exitStatus(), QProcess::NormalExit);
    QCOMPARE(darvio.exitCode(), 130);
    // The one file is complete although the run counts as stopped. The new content is longer than
    // the old, 15 bytes a line instead of 14, so a write broken off would show.
    QCOMPARE(readBytes(file), QByteArray("NEW line here\r\n").repeated(3 * 1024 * 1024));
#else
    QSKIP("signals and hard links are POSIX here");
#endif
}

void TestCli::longestNameBackedUpAndUndone_data()
{
    QTest::addColumn<QString>("name");
    // 251 letters and the four characters of .txt make 255 bytes.
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('a')) + QStringLiteral(".txt");
    // 83 characters of three bytes are 249, and ab.txt adds six, again 255 bytes but only 89
    // UTF-16 units. A name shortened by characters or cut in the middle of one would go wrong
    // here.
    QTest::newRow("255 bytes of three-byte characters")
        << QString(83, QChar(0x4E2D)) + QStringLiteral("ab.txt");
}

// The longest name a file system takes: rewritten with its old content kept, and taken back.
void TestCli::longestNameBackedUpAndUndone()
{
    QFETCH(QString, name);
    // The sizes differ only when the name has characters outside ASCII, so under Wine just the
    // second row is skipped.
    if (isWine() && name.toUtf8().size() != name.size())
        QSKIP("Wine keeps Windows' names on a Linux file system, whose names take 255 bytes, not 255 UTF-16 "
              "units: the backup's longer name does not fit there");
    const QString file = write(name, "old");
    // Kept copies carry a number in front, as in 000001-a.txt. With these seven characters more
    // the name would pass 255 bytes, so it cannot be used uncut for the copy.
    const Finished done = run({QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("-e"),
                               QStringLiteral("old"), QStringLiteral("new"), name});
    QVERIFY2(done.exitCode == 0, qPrintable(done.out + done.err));
    QCOMPARE(readBytes(file), QByteArray("new"));
    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QCOMPARE(readBytes(file), QByteArray("old"));
    // Hidden files are listed too, so a temporary file left beside the original would be found.
    // The backup folder is not in the list because only files are asked for.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// Over a folder others may write: a link out of it is not followed, a name no path can spell is not passed
// over; both are failures with their reasons, in the summary, the report and the exit status. A link named
// itself is followed.
void TestCli::folderScanReportsWhatItSkips()
{
#ifdef Q_OS_UNIX
    const QString outside = write(QStringLiteral("outside.txt"), "a");
    const QString a = write(QStringLiteral("d/a.txt"), "a");
    const QString real = write(QStringLiteral("d/sub/real.txt"), "a");
    QVERIFY(QFile::link(outside, path(QStringLiteral("d/evil.txt"))));
    // This link stays inside d and leads to a file the scan also meets under its own name. It must
    // be handled once: the summary counts two files rewritten, a.txt and real.txt.
    QVERIFY(QFile::link(real, path(QStringLiteral("d/alias.txt"))));
    // The name is put together as bytes and created through POSIX calls, because D6 D0 is not
    // valid UTF-8 and a QString could not carry it to the file system unchanged.
    const QByteArray gbkName = QFile::encodeName(path(QStringLiteral("d"))) + "/\xD6\xD0.txt";
    const int handle = ::open(gbkName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(handle >= 0);
    QVERIFY(::write(handle, "a", 1) == 1);
    ::close(handle);

    const Finished done =
        run({QStringLiteral("-r"), QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("b"),
             QStringLiteral("--report"), QStringLiteral("r.json"), QStringLiteral("d")});
    QVERIFY2(done.exitCode == 1, qPrintable(QString::number(done.exitCode) + done.out + done.err));
    QCOMPARE(readBytes(outside), QByteArray("a"));
    QCOMPARE(readBytes(a) + readBytes(real), QByteArray("bb"));
    const QString folder = QFileInfo(path(QStringLiteral("d"))).absoluteFilePath();
    for (const QString& line :
         QStringList{QStringLiteral("2 files rewritten, 0 unchanged, 2 failed"),
                     folder + QStringLiteral("/evil.txt: 链接指向所选文件夹之外，已跳过"),
                     folder + QStringLiteral("/\\xD6\\xD0.txt: 名称不是系统的文件名编码，已跳过")})
        QVERIFY2(done.out.contains(line), qPrintable(line + QStringLiteral("\n") + done.out));
    QStringList keys;
    const QJsonArray files = QJsonDocument::fromJson(readBytes(path(QStringLiteral("r.json"))))
                                 .object()
                                 .value(QStringLiteral("files"))
                                 .toArray();
    for (const QJsonValue& file : files)
        keys << file.toObject().value(QStringLiteral("reason_key")).toString();
    // The two rewritten files come first and have no reason, which reads as an empty string. The
    // two skipped entries follow with their keys.
    QCOMPARE(keys, (QStringList{QString(), QString(), QStringLiteral("link-outside"),
                                QStringLiteral("name-not-text")}));

    const Finished named =
        run({QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d/evil.txt")});
    QVERIFY2(named.exitCode == 0, qPrintable(named.out + named.err));
    QCOMPARE(readBytes(outside), QByteArray("c"));
#else
    QSKIP("links and byte names are made through POSIX calls");
#endif
}

// The run folders of a backup hold the old contents under their own names: a later run over the same tree
// takes none of them, whether the backup folder is named or not.
void TestCli::secondBackupRunLeavesTheFirstAlone()
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QStringList first{QStringLiteral("-r"), QStringLiteral("--backup"), QStringLiteral("bk"),
                            QStringLiteral("-e"), QStringLiteral("a"),        QStringLiteral("b"),
                            QStringLiteral(".")};
    QCOMPARE(run(first).exitCode, 0);
    // Taken while there is only one run. The loop below adds another run folder, so the path of
    // the first copy has to be fixed before it.
    const QStringList kept = QDir(path(QStringLiteral("bk"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(kept.size(), 1);
    const QString copy = path(QStringLiteral("bk/") + kept.first() + QStringLiteral("/000001-a.txt"));
    QCOMPARE(readBytes(copy), QByteArray("a\n"));

    // First with the backup folder named, then without. In the second pass darvio gets no hint
    // that bk is a backup folder and has to tell from the folder itself.
    for (const bool named : {true, false}) {
        QStringList again{QStringLiteral("-r"), QStringLiteral("-e"), QStringLiteral("a"),
                          QStringLiteral("x"), QStringLiteral(".")};
        if (named)
            again << QStringLiteral("--backup") << QStringLiteral("bk");
        const Finished done = run(again);
        QVERIFY2(done.exitCode == 0, qPrintable(done.out + done.err));
        // Only a.txt may be counted. The kept copy ends in .txt and still holds an "a", so had the
        // scan taken it, the number would be higher and the copy would hold "x".
        QVERIFY2(done.out.startsWith(QStringLiteral("1 file rewritten,")), qPrintable(done.out));
        QCOMPARE(readBytes(copy), QByteArray("a\n"));
    }
    QCOMPARE(readBytes(file), QByteArray("b\r\n"));
}

// The guiless form makes a QCoreApplication, so the tests need no display. The include after it is
// needed because the Q_OBJECT class is defined in a .cpp file: moc's output has to be compiled
// where the class is visible.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
