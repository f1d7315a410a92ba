// What only Windows can answer: the ANSI code page, file names as Windows stores them, files other
// programs hold open, the read-only attribute and the system's own error texts. Run under Wine on code page
// 936 by test-windows.sh.
#include "filebytes.h"
#include "filesystemcalls.h"
#include "folderscan.h"
#include "heldopen.h"
#include "wine.h"
#include "workerreport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <windows.h>

Q_DECLARE_METATYPE(RuleList)

namespace {

Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

// The text Windows has for an error code, which the failure list is to show as it is.
QString systemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const QString text = QString::fromWCharArray(buffer, int(length)).trimmed();
    LocalFree(buffer);
    return text;
}

DWORD attributes(const QString& path)
{
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
}

bool setAttributes(const QString& path, DWORD attributes)
{
    return SetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                              attributes);
}

bool opensForWriting(const QString& path)
{
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

// 100-nanosecond intervals since 1601, as Windows keeps file times; zero when it cannot be read.
quint64 creationTime(const QString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                              GetFileExInfoStandard, &data))
        return 0;
    return (quint64(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
}

bool setCreationTime(const QString& path, quint64 time)
{
    const HANDLE handle = CreateFileW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), FILE_WRITE_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILETIME creation;
    creation.dwLowDateTime = DWORD(time);
    creation.dwHighDateTime = DWORD(time >> 32);
    const bool set = SetFileTime(handle, &creation, nullptr, nullptr);
    CloseHandle(handle);
    return set;
}

} // namespace

class TestWindowsFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ansiRewritesGbk_data();
    void ansiRewritesGbk();
    void ansiRefuses_data();
    void ansiRefuses();
    void chineseNamesWithSpaces();
    void fileHeldOpenByAnotherProgram_data();
    void fileHeldOpenByAnotherProgram();
    void fileOpenForWritingIsNotWrittenInPlace();
    void readOnlyAttribute();
    void replacementKeepsAttributesAndCreationTime();
    void systemErrorTexts_data();
    void systemErrorTexts();

private:
    QTextCodec* m_localeCodec = nullptr;
};

// Every case runs with "ANSI" selected, as the window selects it: the system's 8-bit code page.
void TestWindowsFiles::init()
{
    m_localeCodec = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(nullptr);
}

void TestWindowsFiles::cleanup()
{
    QTextCodec::setCodecForLocale(m_localeCodec);
}

void TestWindowsFiles::ansiRewritesGbk_data()
{
    if (GetACP() != 936)
        QSKIP("the ANSI code page is not 936 (GBK): run on Simplified Chinese Windows, or Wine with zh_CN");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<QByteArray>("after");

    // 联系人：张三，电话：123 -> 联系人：李四，手机：123
    QTest::newRow("rules applied, line feed widened")
        << QByteArray("\xC1\xAA\xCF\xB5\xC8\xCB\xA3\xBA\xD5\xC5\xC8\xFD\xA3\xAC\xB5\xE7\xBB\xB0\xA3\xBA"
                      "123\n")
        << RuleList{rule("张三", "李四"), rule("电话", "手机")}
        << QByteArray("\xC1\xAA\xCF\xB5\xC8\xCB\xA3\xBA\xC0\xEE\xCB\xC4\xA3\xAC\xCA\xD6\xBB\xFA\xA3\xBA"
                      "123\r\n");
    // 张三 CRLF 李四 CRLF
    const QByteArray names("\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n");
    QTest::newRow("nothing matched, byte for byte") << names << RuleList{rule("王五", "赵六")} << names;
    // 〇 and 镕 are in GBK but not in GB 2312.
    QTest::newRow("beyond GB 2312") << QByteArray("\xA9\x96\xE9\x46\r\n") << RuleList{rule("〇", "零")}
                                    << QByteArray("\xC1\xE3\xE9\x46\r\n");
    QTest::newRow("euro sign, one byte in code page 936")
        << QByteArray("\x80 5\r\n") << RuleList{rule("5", "6")} << QByteArray("\x80 6\r\n");
}

void TestWindowsFiles::ansiRewritesGbk()
{
    QFETCH(QByteArray, before);
    QFETCH(RuleList, rules);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, before));
    const WorkerReport report = runWorker(path, rules);
    QVERIFY2(report.done == 1, qPrintable(report.reason));
    QCOMPARE(readBytes(path), after);
}

void TestWindowsFiles::ansiRefuses_data()
{
    if (GetACP() != 936)
        QSKIP("the ANSI code page is not 936 (GBK): run on Simplified Chinese Windows, or Wine with zh_CN");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<QString>("reason");

    const QString undecodable = QString::fromUtf8("编码不符");
    const QString unencodable = QString::fromUtf8("替换后含当前编码无法表示的字符");
    // Much UTF-8 Chinese reads as valid GBK pairs (张三 does); these leave a byte that pairs with nothing.
    QTest::newRow("utf-8: 张三的周报")
        << QString::fromUtf8("张三的周报\n").toUtf8() << RuleList() << undecodable;
    QTest::newRow("utf-8: ends in a lead byte")
        << QString::fromUtf8("你好€").toUtf8() << RuleList{rule("你", "您")} << undecodable;
    QTest::newRow("emoji replacement")
        << QByteArray("\xC4\xE3\xBA\xC3") << RuleList{rule("好", "😀")} << unencodable;
    QTest::newRow("hangul replacement")
        << QByteArray("\xC4\xE3\xBA\xC3") << RuleList{rule("好", "한")} << unencodable;
}

void TestWindowsFiles::ansiRefuses()
{
    QFETCH(QByteArray, before);
    QFETCH(RuleList, rules);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, before));
    const WorkerReport report = runWorker(path, rules);
    QCOMPARE(report.done, 0);
    QCOMPARE(report.reason, reason);
    QCOMPARE(readBytes(path), before);
}

// Found by the folder import and rewritten under their own names.
void TestWindowsFiles::chineseNamesWithSpaces()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QString::fromUtf8("我的 文档/子 目录"));
    QVERIFY(QDir().mkpath(folder));
    const QString name = QString::fromUtf8("周报 第1期.txt");
    const QString path = folder + QLatin1Char('/') + name;
    QVERIFY(writeBytes(path, "\xD5\xC5\xC8\xFD\n")); // 张三

    QCOMPARE(FolderScan::textFiles(dir.path(), false), QStringList{path});
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{name});
    const WorkerReport report = runWorker(path, {rule("张三", "李四")});
    QVERIFY2(report.done == 1, qPrintable(report.reason));
    QCOMPARE(readBytes(path), QByteArray("\xC0\xEE\xCB\xC4\r\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{name});
}

void TestWindowsFiles::fileHeldOpenByAnotherProgram_data()
{
    QTest::addColumn<QString>("sharing");
    QTest::addColumn<QString>("reasonStart");

    QTest::newRow("others may read") << QStringLiteral("r")
                                     << QString::fromUtf8("无法打开：") +
                                            systemMessage(ERROR_SHARING_VIOLATION);
    QTest::newRow("others may read and write")
        << QStringLiteral("rw") << QString::fromUtf8("无法替换原文件，原内容未变：");
}

// The file stays whole and the failure says why; once the other program lets go, the file is rewritten.
void TestWindowsFiles::fileHeldOpenByAnotherProgram()
{
    QFETCH(QString, sharing);
    QFETCH(QString, reasonStart);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray before("old content\n");
    QVERIFY(writeBytes(path, before));
    HeldOpen holder(path, sharing);
    QVERIFY2(holder.isHeld(), "the other program could not open the file");

    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QCOMPARE(report.done, 0);
    QVERIFY2(report.reason.startsWith(reasonStart), qPrintable(report.reason));
    QVERIFY2(!report.reason.trimmed().endsWith(QLatin1Char(':')), "the reason lacks the system's text");
    QCOMPARE(readBytes(path), before);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Wine's ReplaceFileW makes a backup file of its own (rf????.tmp) first and leaves it behind when the
    // replacement fails; Windows leaves nothing.
    if (isWine())
        left = left.filter(QRegularExpression(QStringLiteral("^(?!rf[0-9a-f]{1,4}\\.tmp$)"),
                                              QRegularExpression::CaseInsensitiveOption));
    QVERIFY2(left == QStringList{QStringLiteral("a.txt")}, qPrintable(left.join(QLatin1Char(' '))));

    holder.release();
    QCOMPARE(runWorker(path, {rule("old", "new")}).done, 1);
    QCOMPARE(readBytes(path), QByteArray("new content\r\n"));
}

// A file with a second name is written in place, which no other program may write meanwhile: while another
// program holds it open for writing, even sharing writing, it is not written and the failure says why; once
// that program lets go, it is.
void TestWindowsFiles::fileOpenForWritingIsNotWrittenInPlace()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QString second = dir.filePath(QStringLiteral("b.txt"));
    const QByteArray before("old content\n");
    QVERIFY(writeBytes(path, before));
    QVERIFY(makeHardLink(path, second));
    HeldOpen holder(path, QStringLiteral("rw"), HeldOpen::Writing);
    QVERIFY2(holder.isHeld(), "the other program could not open the file");

    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QCOMPARE(report.done, 0);
    QCOMPARE(report.reason, QString::fromUtf8("无法写入：") + systemMessage(ERROR_SHARING_VIOLATION));
    QCOMPARE(readBytes(second), before);

    holder.release();
    const WorkerReport again = runWorker(path, {rule("old", "new")});
    QVERIFY2(again.done == 1, qPrintable(again.reason));
    QCOMPARE(readBytes(second), QByteArray("new content\r\n"));
}

void TestWindowsFiles::readOnlyAttribute()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const QByteArray before("old content\n");
    QVERIFY(writeBytes(path, before));
    QVERIFY(setAttributes(path, FILE_ATTRIBUTE_READONLY));
    if (opensForWriting(path)) {
        setAttributes(path, FILE_ATTRIBUTE_NORMAL);
        QSKIP("the read-only attribute binds nobody here (Wine run by root, to whom Linux denies no write)");
    }

    const WorkerReport report = runWorker(path, {rule("old", "new")});
    const DWORD after = attributes(path);
    setAttributes(path, FILE_ATTRIBUTE_NORMAL); // so the folder can be removed
    QCOMPARE(report.done, 0);
    QCOMPARE(report.reason, QString::fromUtf8("无法打开：") + systemMessage(ERROR_ACCESS_DENIED));
    QCOMPARE(readBytes(path), before);
    QVERIFY2(after != INVALID_FILE_ATTRIBUTES && (after & FILE_ATTRIBUTE_READONLY), "the attribute was lost");
}

// The new content takes the file's place as the same file to Windows: what Explorer shows about the file
// besides its content and times of change stays.
void TestWindowsFiles::replacementKeepsAttributesAndCreationTime()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeBytes(path, "old content\n"));
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    QVERIFY(setAttributes(path, kept));
    const quint64 created = 126227808000000000; // 2001-01-01 00:00 UTC
    QVERIFY(setCreationTime(path, created));
    const bool creationKeptAtAll = creationTime(path) == created;

    const WorkerReport report = runWorker(path, {rule("old", "new")});
    QVERIFY2(report.done == 1, qPrintable(report.reason));
    QCOMPARE(readBytes(path), QByteArray("new content\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("a.txt")});
    if (isWine())
        QEXPECT_FAIL(
            "", "Wine's ReplaceFileW moves the new file over the old one and keeps none of its attributes",
            Continue);
    QCOMPARE(attributes(path) & (kept | FILE_ATTRIBUTE_READONLY), kept);
    if (!creationKeptAtAll)
        QSKIP("the file system does not keep a creation time that is set (Wine on Linux)");
    QCOMPARE(creationTime(path), created);
}

void TestWindowsFiles::systemErrorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("codec");

    const struct
    {
        const char* name;
        DWORD code;
    } codes[] = {
        {"file not found", ERROR_FILE_NOT_FOUND},
        {"access denied", ERROR_ACCESS_DENIED},
        {"invalid data", ERROR_INVALID_DATA},
        {"sharing violation", ERROR_SHARING_VIOLATION},
        {"disk full", ERROR_DISK_FULL},
        {"replaced file not removable", ERROR_UNABLE_TO_REMOVE_REPLACED},
    };
    for (const auto& entry : codes) {
        for (const char* codec : {"UTF-8", "ANSI"}) {
            QTest::addRow("%s, %s selected", entry.name, codec) << int(entry.code) << QByteArray(codec);
        }
    }
}

// The failure list shows the system's own words for what went wrong, whichever encoding is chosen for the
// files.
void TestWindowsFiles::systemErrorTexts()
{
    QFETCH(int, code);
    QFETCH(QByteArray, codec);

    // As the window selects it: "ANSI" names no codec, which resets to the system's code page.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    const QString expected = systemMessage(DWORD(code));
    QVERIFY2(!expected.isEmpty(), "the system has no text for this code");
    QCOMPARE(FileSystemCalls::errorText(code), expected);
}

QTEST_GUILESS_MAIN(TestWindowsFiles)
#include "tst_windowsfiles.moc"
