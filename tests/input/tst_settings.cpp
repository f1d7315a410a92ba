/*
 * Checks that settings written to a file of sections and keys read back unchanged, that missing or
 * malformed values read as an empty string or 0, and that a write keeps the entries it does not
 * concern. Each test works on m_file in a temporary folder of its own, filled either through
 * writeSetting or, to imitate editing by hand, with raw bytes through writeFile.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row, so none sees a file left by another.
    void init()
    {
        // Replacing the pointer deletes the previous QTemporaryDir, which removes its folder and
        // contents.
        m_dir.reset(new QTemporaryDir);
        QVERIFY2(m_dir->isValid(), "temporary folder");
        // The name must equal what settingsFileName() returns, because
        // relativeNameUsesWorkingFolder writes through that name and reads through m_file.
        m_file = m_dir->filePath(QStringLiteral("dvoCf"));
    }

    void missingFileReadsEmpty()
    {
        QCOMPARE(readSetting(m_file, QStringLiteral("set"), QStringLiteral("way")), QString());
        QCOMPARE(readIntSetting(m_file, QStringLiteral("set"), QStringLiteral("way")), 0);
        QVERIFY2(!QFile::exists(m_file), "reading must not create the file");
    }

    void roundTrip()
    {
        writeSetting(m_file, QStringLiteral("set"), QStringLiteral("way"), QStringLiteral("1"));
        writeSetting(m_file, QStringLiteral("set"), QStringLiteral("coder"), QStringLiteral("-1"));
        writeSetting(m_file, QStringLiteral("check"), QStringLiteral("c2"), QStringLiteral("1"));
        QCOMPARE(readSetting(m_file, QStringLiteral("set"), QStringLiteral("way")), QStringLiteral("1"));
        QCOMPARE(readIntSetting(m_file, QStringLiteral("set"), QStringLiteral("coder")), -1);
        QCOMPARE(readSetting(m_file, QStringLiteral("check"), QStringLiteral("c2")), QStringLiteral("1"));
        // A key missing from an existing section reads as empty, just as a missing file does.
        QCOMPARE(readSetting(m_file, QStringLiteral("check"), QStringLiteral("c1")), QString());

        QFile file(m_file);
        QVERIFY2(file.open(QIODevice::ReadOnly), "the file was written");
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("[set]") && text.contains("way=1") && text.contains("[check]"),
                 text.constData());
    }

    void handEditedValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("expected");
        QTest::newRow("not a number") << QByteArray("way=abc") << 0;
        QTest::newRow("empty") << QByteArray("way=") << 0;
        QTest::newRow("two") << QByteArray("way=2") << 2;
        // The whole value has to be a number; the leading 1 is not taken on its own.
        QTest::newRow("trailing junk") << QByteArray("way=1x") << 0;
    }

    void handEditedValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, expected);
        writeFile("[set]\r\n" + line + "\r\n");
        QCOMPARE(readIntSetting(m_file, QStringLiteral("set"), QStringLiteral("way")), expected);
    }

    void unknownKeysSurviveAWrite()
    {
        writeFile("[set]\r\nway=1\r\nzoom=150\r\n\r\n[other]\r\nname=keep me\r\n");
        writeSetting(m_file, QStringLiteral("set"), QStringLiteral("tt"), QStringLiteral("1"));
        QCOMPARE(readSetting(m_file, QStringLiteral("set"), QStringLiteral("zoom")), QStringLiteral("150"));
        QCOMPARE(readSetting(m_file, QStringLiteral("other"), QStringLiteral("name")),
                 QStringLiteral("keep me"));
        QCOMPARE(readSetting(m_file, QStringLiteral("set"), QStringLiteral("way")), QStringLiteral("1"));
        QCOMPARE(readSetting(m_file, QStringLiteral("set"), QStringLiteral("tt")), QStringLiteral("1"));
    }

    void relativeNameUsesWorkingFolder()
    {
        const QString previous = QDir::currentPath();
        QVERIFY2(QDir::setCurrent(m_dir->path()), "enter the temporary folder");
        writeSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("tt"), QStringLiteral("1"));
        // The working folder belongs to the whole process. It is put back before the comparison,
        // since a failing QCOMPARE returns at once and would leave later tests in the temporary
        // folder.
        QDir::setCurrent(previous);
        QCOMPARE(readSetting(m_file, QStringLiteral("set"), QStringLiteral("tt")), QStringLiteral("1"));
    }

private:
    void writeFile(const QByteArray& bytes)
    {
        // The file closes when this object goes out of scope, so the bytes are on disk before the
        // caller reads them.
        QFile file(m_file);
        QVERIFY2(file.open(QIODevice::WriteOnly), "write the settings file by hand");
        file.write(bytes);
    }

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_file;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
