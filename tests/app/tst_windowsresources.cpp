/*
 * Checks the version data, icon and manifest inside the two built executables without starting
 * either. Each test takes a program name from its data rows, turns it into a path with
 * executable(), and reads the file through one of two helpers. VersionInfo copies the version
 * block into a buffer and queries that; Resources keeps the file loaded as data for as long as the
 * object lives. Both report a failed open through isValid(), which the tests check before they
 * compare anything.
 */
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <qt_windows.h>

namespace {

// Both executables, as built beside the tests.
QString executable(const QString& name)
{
    // Any name other than "darvio-replace" gives the command line program, so a misspelt row would
    // test that one.
    return name == QLatin1String("darvio-replace") ? QStringLiteral(DARVIO_REPLACE)
                                                   : QStringLiteral(DARVIO_CLI);
}

const wchar_t* wide(const QString& text)
{
    // Borrowed, not copied: the pointer holds only while text lives unchanged. The cast works
    // because wchar_t has 16 bits on Windows, like QString's units.
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// The version resource as Explorer's properties and "Apps & features" read it.
class VersionInfo
{
public:
    explicit VersionInfo(const QString& file)
    {
        DWORD ignored = 0;
        const QString native = QDir::toNativeSeparators(file);
        const DWORD size = GetFileVersionInfoSizeW(wide(native), &ignored);
        m_data.resize(int(size));
        // A missing resource (size 0) and a failed read both end in an empty buffer, which is what
        // isValid() looks at.
        if (size == 0 || !GetFileVersionInfoW(wide(native), 0, size, m_data.data()))
            m_data.clear();
    }
    bool isValid() const { return !m_data.isEmpty(); }

    QString text(const QString& key) const
    {
        void* value = nullptr;
        UINT length = 0;
        // The block's name is language 0804 and code page 04b0 in hexadecimal, which is 1200: the
        // same pair that translation() returns. Strings kept under another pair are not found.
        const QString query = QStringLiteral("\\StringFileInfo\\080404b0\\") + key;
        // On success value points into m_data, so there is nothing to free. "3.8.2" comes with
        // length 6, and 5 characters are taken.
        if (!VerQueryValueW(m_data.constData(), wide(query), &value, &length) || length == 0)
            return QString();
        // The length counts the closing zero.
        return QString::fromWCharArray(static_cast<const wchar_t*>(value), int(length) - 1);
    }

    QVector<quint16> translation() const
    {
        void* value = nullptr;
        UINT length = 0;
        // Here the length is in bytes: 4 hold one pair of language and code page. Further pairs
        // are ignored.
        if (!VerQueryValueW(m_data.constData(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4)
            return {};
        const auto* words = static_cast<const quint16*>(value);
        return {words[0], words[1]};
    }

    // File version and product version, as four numbers each.
    QVector<int> fixedVersions() const
    {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(m_data.constData(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return {};
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        // Each DWORD packs two numbers, the high word first: 0x00030008 gives 3 and 8, 0x00020000
        // gives 2 and 0.
        return {HIWORD(fixed->dwFileVersionMS),    LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS),    LOWORD(fixed->dwFileVersionLS),
                HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
    }

private:
    QByteArray m_data;
};

// An executable's resources, read without running it.
class Resources
{
public:
    explicit Resources(const QString& file)
        : m_module(LoadLibraryExW(wide(QDir::toNativeSeparators(file)), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~Resources()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    // A copy would hold the same module handle, and both destructors would free it.
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // To be checked before the lookups: FindResourceW takes a null module for the running process,
    // and would search the test program itself.
    bool isValid() const { return m_module != nullptr; }

    // The manifest the loader applies to the process (resource 1 of RT_MANIFEST).
    QString manifest() const
    {
        HRSRC found = FindResourceW(m_module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        if (!found)
            return QString();
        HGLOBAL loaded = LoadResource(m_module, found);
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (!bytes)
            return QString();
        // The resource has no closing zero to rely on, so its size sets the length. fromUtf8()
        // copies, and the text outlives the module.
        return QString::fromUtf8(static_cast<const char*>(bytes), int(SizeofResource(m_module, found)));
    }

    // Found by its exact name: an icon under another name does not count.
    bool hasIcon() const { return FindResourceW(m_module, L"IDI_ICON1", MAKEINTRESOURCEW(14)) != nullptr; }

private:
    HMODULE m_module;
};

// The text of an element of the manifest, by its name, whatever its namespace prefix.
QString elementText(const QString& manifest, const QString& name)
{
    // The word boundary keeps "dpiAware" from matching "dpiAwareness". Attributes are skipped, the
    // first match wins, and the text must run straight to a closing tag; without a match the
    // result is empty.
    const QRegularExpression element(QStringLiteral("<(?:\\w+:)?%1\\b[^>]*>([^<]*)</").arg(name));
    return element.match(manifest).captured(1).trimmed();
}

} // namespace

// What Windows and its users see of the two executables without running them: version, icon, manifest.
class TstWindowsResources : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void icon_data();
    void icon();
    void manifest_data();
    void manifest();
};

void TstWindowsResources::version_data()
{
    QTest::addColumn<QString>("program");
    // The one expected text that differs freely between the programs; the original file name is
    // built from the program's name.
    QTest::addColumn<QString>("description");
    QTest::newRow("window") << QStringLiteral("darvio-replace") << QStringLiteral("Darvio纯文本批量替换");
    QTest::newRow("command line") << QStringLiteral("darvio")
                                  << QStringLiteral("Darvio纯文本批量替换 命令行");
}

void TstWindowsResources::version()
{
    QFETCH(QString, program);
    QFETCH(QString, description);
    const VersionInfo info(executable(program));
    QVERIFY2(info.isValid(), qPrintable(program + QStringLiteral(" has no version resource")));
    QCOMPARE(info.translation(), QVector<quint16>({0x0804, 1200}));
    QCOMPARE(info.text(QStringLiteral("ProductName")), QStringLiteral("Darvio纯文本批量替换"));
    QCOMPARE(info.text(QStringLiteral("FileDescription")), description);
    QCOMPARE(info.text(QStringLiteral("CompanyName")), QStringLiteral("Darvio 开发组"));
    QCOMPARE(info.text(QStringLiteral("FileVersion")), QStringLiteral("3.8.2"));
    QCOMPARE(info.text(QStringLiteral("ProductVersion")), QStringLiteral("3.8.2"));
    QCOMPARE(info.text(QStringLiteral("OriginalFilename")), program + QStringLiteral(".exe"));
    // The version is stored twice, as text and as numbers, so a new version has to change both the
    // strings above and these, where 3.8.2 is filled up with a 0.
    QCOMPARE(info.fixedVersions(), QVector<int>({3, 8, 2, 0, 3, 8, 2, 0}));
}

void TstWindowsResources::icon_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("window") << QStringLiteral("darvio-replace");
    QTest::newRow("command line") << QStringLiteral("darvio");
}

void TstWindowsResources::icon()
{
    QFETCH(QString, program);
    const Resources resources(executable(program));
    QVERIFY(resources.isValid());
    QVERIFY2(resources.hasIcon(), "no icon for Explorer, the Start menu and the taskbar");
}

void TstWindowsResources::manifest_data()
{
    // The same rows as for icon(), so a program added there has its manifest checked too.
    icon_data();
}

void TstWindowsResources::manifest()
{
    QFETCH(QString, program);
    const Resources resources(executable(program));
    QVERIFY(resources.isValid());
    const QString manifest = resources.manifest();
    QVERIFY2(!manifest.isEmpty(), "no application manifest");
    // Windows versions that know dpiAwareness prefer it, and older ones read dpiAware, so both
    // have to ask for per-monitor scaling.
    QCOMPARE(elementText(manifest, QStringLiteral("dpiAwareness")), QStringLiteral("PerMonitor"));
    QCOMPARE(elementText(manifest, QStringLiteral("dpiAware")), QStringLiteral("true/pm"));
    QCOMPARE(elementText(manifest, QStringLiteral("longPathAware")), QStringLiteral("true"));
    // Compared as raw text, double quotes included, since elementText() reads no attributes.
    QVERIFY2(manifest.contains(QLatin1String("level=\"asInvoker\"")),
             "the program must not ask for elevation");
    // A UTF-8 active code page would make "ANSI" UTF-8 instead of the user's code page.
    QVERIFY2(!manifest.contains(QLatin1String("<activeCodePage")), "the manifest sets the code page");
}

QTEST_MAIN(TstWindowsResources)
#include "tst_windowsresources.moc"
