#include "darvioprocess.h"
#include "filebytes.h"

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

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QByteArray encoded(const char* codecName, const char* utf8)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QString::fromUtf8(utf8);
    return QTextCodec::codecForName(codecName)->fromUnicode(text.constData(), text.size(), &state);
}

} // namespace

// darvio as a process on real files: what it writes, what it says, and its exit status.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void folderWithRuleFile_data();
    void folderWithRuleFile();
    void rulesInTheOrderGiven();
    void grid();
    void autoEncodingWritesEachFileBackInItsOwn();
    void dryRunTouchesNothing();
    void reports();
    void exitStatuses_data();
    void exitStatuses();
    void badInputTouchesNothing_data();
    void badInputTouchesNothing();
    void lineEndsKeepAndOnlyMatching();
    void recursiveAndGlob();
    void helpAndVersion();
    void longestNameBackedUpAndUndone_data();
    void longestNameBackedUpAndUndone();
    void folderScanReportsWhatItSkips();
    void secondBackupRunLeavesTheFirstAlone();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString write(const QString& name, const QByteArray& bytes);
    Finished run(const QStringList& arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCli::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY2(m_dir->isValid(), "temporary folder");
}

QString TestCli::write(const QString& name, const QByteArray& bytes)
{
    return writeFixture(path(name), bytes);
}

Finished TestCli::run(const QStringList& arguments)
{
    return runDarvio(m_dir->path(), arguments);
}

void TestCli::folderWithRuleFile_data()
{
    QTest::addColumn<QString>("ruleFile");
    QTest::addColumn<QByteArray>("rules");

    QTest::newRow("tab-separated") << "rules.tsv" << QByteArray("甲\t乙\nsay \"hi\"\t“hi”\\n\n");
    QTest::newRow("CSV with quotes and byte-order mark")
        << "rules.csv" << QByteArray("\xEF\xBB\xBF甲,乙\r\n\"say \"\"hi\"\"\",“hi”\\n\r\n");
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
    QCOMPARE(readBytes(a), QByteArray("乙 “hi”\r\n\r\n"));
    QCOMPARE(readBytes(b), QByteArray("none"));
    QCOMPARE(readBytes(other), QByteArray("甲"));
    QVERIFY2(done.out.contains(QStringLiteral("2 files rewritten, 0 unchanged, 0 failed")),
             qPrintable(done.out));
    QVERIFY2(done.out.contains(QStringLiteral("1. \"甲\" -> \"乙\": 1")), qPrintable(done.out));
}

void TestCli::rulesInTheOrderGiven()
{
    write(QStringLiteral("first.tsv"), "a\tb\n");
    const QString file = write(QStringLiteral("x.txt"), "a");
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

    const QJsonArray files = QJsonDocument::fromJson(readBytes(path(QStringLiteral("r.json"))))
                                 .object()
                                 .value(QStringLiteral("files"))
                                 .toArray();
    QStringList encodings;
    for (const QJsonValue& file : files)
        encodings << QFileInfo(file[QStringLiteral("path")].toString()).fileName() + QLatin1Char('=') +
                         file[QStringLiteral("encoding_read")].toString() + QLatin1Char('/') +
                         file[QStringLiteral("encoding_written")].toString();
    QCOMPARE(encodings, (QStringList{QStringLiteral("b.txt=GBK/GBK"), QStringLiteral("g.txt=GBK/GBK"),
                                     QStringLiteral("m.txt=UTF-8/UTF-8"), QStringLiteral("u.txt=UTF-8/UTF-8"),
                                     QStringLiteral("w.txt=UTF-16LE/UTF-16LE")}));
}

void TestCli::dryRunTouchesNothing()
{
    const QString a = write(QStringLiteral("a.txt"), "aab\n");
    const QString bad = write(QStringLiteral("bad.txt"), encoded("GBK", "甲"));
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    for (const QString& file : {a, bad}) {
        QFile handle(file);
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
    QVERIFY2(done.out.contains(QStringLiteral("would rewrite ") + a + QStringLiteral(" (matches: 2 1 0)")),
             qPrintable(done.out));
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
    QCOMPARE(first[QStringLiteral("bytes_before")].toInt(), 4);
    QCOMPARE(first[QStringLiteral("bytes_after")].toInt(), 7);
    QCOMPARE(first[QStringLiteral("matches")].toArray(), (QJsonArray{2, 0}));
    QVERIFY2(first[QStringLiteral("reason")].isNull(), "no reason for a rewritten file");
    const QJsonObject second = files[1].toObject();
    QCOMPARE(second[QStringLiteral("status")].toString(), QStringLiteral("failed"));
    QCOMPARE(second[QStringLiteral("reason")].toString(), QStringLiteral("不是文本文件"));
    QCOMPARE(second[QStringLiteral("reason_key")].toString(), QStringLiteral("not-text"));

    writeBytes(a, "a,a\n");
    QCOMPARE(run(common + QStringList{QStringLiteral("--report"), QStringLiteral("r.csv")}).exitCode, 1);
    const QList<QByteArray> lines = readBytes(path(QStringLiteral("r.csv"))).split('\n');
    QCOMPARE(lines.value(0), QByteArray("\xEF\xBB\xBFpath,status,encoding_read,encoding_written,bytes_before,"
                                        "bytes_after,matches_1,matches_2,reason,reason_key\r"));
    QCOMPARE(lines.value(1), a.toUtf8() + ",rewritten,UTF-8,UTF-8,4,7,2,0,,\r");
    QCOMPARE(lines.value(2), bad.toUtf8() + ",failed,UTF-8,,3,,0,0,不是文本文件,not-text\r");
}

void TestCli::exitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("every file done") << QStringList{QStringLiteral("-e"), QStringLiteral("a"),
                                                    QStringLiteral("b"), QStringLiteral("good.txt")}
                                     << 0;
    QTest::newRow("a file failed") << QStringList{QStringLiteral("-e"), QStringLiteral("a"),
                                                  QStringLiteral("b"), QStringLiteral("good.txt"),
                                                  QStringLiteral("gbk.txt")}
                                   << 1;
    QTest::newRow("usage error") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("good.txt")}
                                 << 2;
    QTest::newRow("no rules") << QStringList{QStringLiteral("good.txt")} << 2;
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
    QTest::newRow("rule file missing")
        << QStringList{rules, QStringLiteral("none.csv"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: none.csv: cannot be read: ");
    QTest::newRow("rule file not decodable")
        << QStringList{rules, QStringLiteral("binary.tsv"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: binary.tsv: cannot be decoded (neither UTF-8, UTF-16 nor GBK)");
    QTest::newRow("malformed CSV line")
        << QStringList{rules, QStringLiteral("open.csv"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: open.csv:2: a quoted field is not closed");
    QTest::newRow("empty keyword in a rule file")
        << QStringList{rules, QStringLiteral("ok.tsv"), rules, QStringLiteral("empty.tsv"),
                       QStringLiteral("t.txt")}
        << QStringLiteral("darvio: empty.tsv:2: empty keyword");
    QTest::newRow("empty keyword on the command line")
        << QStringList{QStringLiteral("-e"), QString(), QStringLiteral("x"), QStringLiteral("t.txt")}
        << QStringLiteral("darvio: empty keyword in -e");
    QTest::newRow("grid names a file twice")
        << QStringList{QStringLiteral("--grid"), QStringLiteral("twice.csv")}
        << QStringLiteral("darvio: twice.csv:1: the header names the file ./t.txt twice");
    QTest::newRow("grid names a missing file")
        << QStringList{QStringLiteral("--grid"), QStringLiteral("missing.csv")}
        << QStringLiteral("darvio: missing.csv: the header names no such file: %1/gone.txt");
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
}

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
    write(QStringLiteral("sub/in.txt"), "a\n");
    write(QStringLiteral("sub/outside.csv"), "k,in.txt,../t.txt\na,1,2\n");

    const Finished done = run(arguments);
    QCOMPARE(done.exitCode, 2);
    QVERIFY2(done.err.startsWith(message.arg(m_dir->path())), qPrintable(done.err));
    QCOMPARE(readBytes(target), QByteArray("a\n"));
    QVERIFY2(done.out.isEmpty(), qPrintable(done.out));
}

void TestCli::lineEndsKeepAndOnlyMatching()
{
    const QString lf = write(QStringLiteral("lf.txt"), "a\nb\r\n");
    const QString crlf = write(QStringLiteral("crlf.txt"), "a\r\nb\n");
    const QString untouched = write(QStringLiteral("none.txt"), "b\n\rb");
    const Finished done =
        run({QStringLiteral("--line-ends"), QStringLiteral("keep"), QStringLiteral("--only-matching"),
             QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("x"), lf, crlf, untouched});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QCOMPARE(readBytes(lf), QByteArray("x\nb\n"));
    QCOMPARE(readBytes(crlf), QByteArray("x\r\nb\r\n"));
    QCOMPARE(readBytes(untouched), QByteArray("b\n\rb"));
    QVERIFY2(done.out.contains(QStringLiteral("2 files rewritten, 1 unchanged, 0 failed")),
             qPrintable(done.out));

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
    QCOMPARE(readBytes(top) + readBytes(deep) + readBytes(md), QByteArray("baa"));
    QCOMPARE(run({QStringLiteral("-r"), QStringLiteral("--glob"), QStringLiteral("*.md"),
                  QStringLiteral("-e"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")})
                 .exitCode,
             0);
    QCOMPARE(readBytes(top) + readBytes(deep) + readBytes(md), QByteArray("bac"));
#ifdef Q_OS_UNIX
    // A link back to a parent folder ends the walk rather than going round.
    QVERIFY(QFile::link(path(QStringLiteral("d")), path(QStringLiteral("d/s/loop"))));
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
    for (const char* part :
         {"--rules FILE", "--grid GRID.csv", "--dry-run", "--report FILE", "--encoding NAME",
          "--backup FOLDER", "darvio undo", "darvio backups", "Examples:", "Exit status"})
        QVERIFY2(help.out.contains(QLatin1String(part)), part);
    const Finished version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(version.out.startsWith(QStringLiteral("darvio ")), qPrintable(version.out));
}

void TestCli::longestNameBackedUpAndUndone_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('a')) + QStringLiteral(".txt");
    QTest::newRow("255 bytes of three-byte characters")
        << QString(83, QChar(0x4E2D)) + QStringLiteral("ab.txt");
}

// The longest name a file system takes: rewritten with its old content kept, and taken back.
void TestCli::longestNameBackedUpAndUndone()
{
    QFETCH(QString, name);
    const QString file = write(name, "old");
    const Finished done = run({QStringLiteral("--backup"), QStringLiteral("bk"), QStringLiteral("-e"),
                               QStringLiteral("old"), QStringLiteral("new"), name});
    QVERIFY2(done.exitCode == 0, qPrintable(done.out + done.err));
    QCOMPARE(readBytes(file), QByteArray("new"));
    const Finished undone = run({QStringLiteral("undo"), QStringLiteral("--last"), QStringLiteral("bk")});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.out + undone.err));
    QCOMPARE(readBytes(file), QByteArray("old"));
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
    QVERIFY(QFile::link(real, path(QStringLiteral("d/alias.txt"))));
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
    const QStringList kept = QDir(path(QStringLiteral("bk"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(kept.size(), 1);
    const QString copy = path(QStringLiteral("bk/") + kept.first() + QStringLiteral("/000001-a.txt"));
    QCOMPARE(readBytes(copy), QByteArray("a\n"));

    for (const bool named : {true, false}) {
        QStringList again{QStringLiteral("-r"), QStringLiteral("-e"), QStringLiteral("a"),
                          QStringLiteral("x"), QStringLiteral(".")};
        if (named)
            again << QStringLiteral("--backup") << QStringLiteral("bk");
        const Finished done = run(again);
        QVERIFY2(done.exitCode == 0, qPrintable(done.out + done.err));
        QVERIFY2(done.out.startsWith(QStringLiteral("1 file rewritten,")), qPrintable(done.out));
        QCOMPARE(readBytes(copy), QByteArray("a\n"));
    }
    QCOMPARE(readBytes(file), QByteArray("b\r\n"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
