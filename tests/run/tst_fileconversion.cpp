/*
 * Runs the file rewriter with an empty rule list, so that the change of encoding alone is tested.
 * Each test writes a file into a temporary folder, hands it to convert() and compares the returned
 * report and the bytes on disk. One test sends the same conversion through whole and streamed and
 * expects the same result. The other lets a streamed conversion fail late and expects the old
 * bytes and no additional file.
 */
#include "filerewrite.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QByteArray encoded(const char* codec, const QString& text)
{
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

// A file that cannot be opened gives an empty array, the same as an empty file. The tests compare
// with non-empty bytes, so a lost file still fails them.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

FileReport convert(const QString& path, QTextCodec* readIn, OutputEncoding::Target target, qint64 streamFrom)
{
    RewriteOptions options;
    options.codec = readIn;
    options.convertTo = target;
    options.streamFromBytes = streamFrom;
    // Pieces of 64 KiB cut the 3.6 MB file into 55 parts, so its bad character turns up after many
    // good pieces; the 26,000-byte GBK file fits in one.
    options.streamPieceBytes = 64 * 1024;
    FileRewrite rewrite(path, RuleList());
    rewrite.setOptions(options);
    return rewrite.run();
}

} // namespace

// A file converted to another encoding, whole or piece by piece: written, or left exactly as it was.
class TestFileConversion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void convertsInPlace_data();
    void convertsInPlace();
    void unconvertibleNearTheEndLeavesStreamedFileAlone_data();
    void unconvertibleNearTheEndLeavesStreamedFileAlone();
};

void TestFileConversion::convertsInPlace_data()
{
    QTest::addColumn<qint64>("streamFrom");
    // The GBK file has 13 bytes a line, 26,000 in all: far below this threshold of 1 GiB, and
    // above the 1024 of the next row.
    QTest::newRow("whole") << (qint64(1) << 30);
    QTest::newRow("streamed") << qint64(1024);
}

void TestFileConversion::convertsInPlace()
{
    QFETCH(qint64, streamFrom);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gbk.txt"));
    const QString text = QString::fromUtf8("第一行 中文\r\n").repeated(2000);
    QVERIFY(writeFile(path, encoded("GBK", text)));

    const FileReport report =
        convert(path, QTextCodec::codecForName("GBK"), OutputEncoding::Target::Utf8, streamFrom);
    QCOMPARE(report.status, FileReport::Status::Rewritten);
    QVERIFY(report.converted);
    QCOMPARE(report.encodingRead, QStringLiteral("GBK"));
    QCOMPARE(report.encodingWritten, QStringLiteral("UTF-8"));
    QCOMPARE(contentOf(path), text.toUtf8());
}

void TestFileConversion::unconvertibleNearTheEndLeavesStreamedFileAlone_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("new file beside it") << false;
    // A second hard link makes the writer write the file itself.
    QTest::newRow("in place") << true;
}

// Three megabytes of text that Big5 holds but for one simplified character near the end: the file fails with
// the character named, before anything of it is replaced, and nothing is left beside it.
void TestFileConversion::unconvertibleNearTheEndLeavesStreamedFileAlone()
{
    QFETCH(bool, inPlace);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    const QString line = QString::fromUtf8("中文測試 abc\r\n");
    const QByteArray before =
        encoded("UTF-8", line.repeated(200000) + QString::fromUtf8("第二行，简体\r\n") + line);
    QVERIFY(before.size() > 3 * 1000 * 1000);
    QVERIFY(writeFile(path, before));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    if (inPlace) {
#ifdef Q_OS_UNIX
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
#else
        QSKIP("hard links are made here on Unix only");
#endif
    }

    const FileReport report =
        convert(path, QTextCodec::codecForName("UTF-8"), OutputEncoding::Target::Big5, 1024);
    QCOMPARE(report.status, FileReport::Status::Failed);
    QVERIFY(report.streamed);
    QCOMPARE(report.failure.kind, ReplaceFailure::Kind::Unconvertible);
    QCOMPARE(report.failure.text(), QString::fromUtf8("无法转换为 Big5：第 200001 行第 5 列的“简”(U+7B80)"));
    QCOMPARE(report.failure.key(), QStringLiteral("unconvertible"));
    QCOMPARE(contentOf(path), before);
    QStringList expected{QStringLiteral("big.txt")};
    if (inPlace)
        expected.append(QStringLiteral("link.txt"));
    // Hidden and system files are listed too, so a temporary file left behind would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
}

QTEST_GUILESS_MAIN(TestFileConversion)
#include "tst_fileconversion.moc"
