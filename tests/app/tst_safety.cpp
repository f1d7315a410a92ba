#include "backupmanifest.h"
#include "modalcatcher.h"
#include "runhistory.h"
#include "runnotes.h"
#include "tmpfs.h"
#include "windowfixture.h"

#include <QtTest>

#include <memory>

// The window's safety net on the real form: every run kept in the application data, undo, the preview,
// the history and rules to and from files.
class TestSafety : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.reset(new WindowFixture);
        QVERIFY(m_fixture->isValid());
        m_catcher.reset(new ModalCatcher);
    }

    void cleanup()
    {
        m_catcher.reset();
        m_fixture.reset();
    }

    void backupsLiveInTheApplicationData()
    {
        QCOMPARE(Widget::backupFolder(), AppDataFolder::location() + QStringLiteral("/backups"));
#ifdef Q_OS_UNIX
        QVERIFY2(Widget::backupFolder().startsWith(m_fixture->path(QStringLiteral("data"))),
                 qPrintable(Widget::backupFolder()));
#endif
    }

    void everyRunIsKept()
    {
        const QStringList files = m_fixture->makeFiles({"a one", "a two\n", "none"});
        const QVector<QByteArray> before = contents(files);
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")),
                                {{"a", "b"}, {"o", "0"}});
        QVERIFY(m_fixture->press());
        QCOMPARE(readBytes(files[0]), QByteArray("b 0ne"));

        const QStringList runs = BackupManifest::runFolders(Widget::backupFolder());
        QCOMPARE(runs.size(), 1);
        BackupManifest manifest;
        QString error;
        QVERIFY2(manifest.load(runs[0], &error), qPrintable(error));
        QVERIFY2(manifest.finished.isValid(), "the manifest is complete");
        QCOMPARE(manifest.rules,
                 (QStringList{QStringLiteral("\"a\" -> \"b\""), QStringLiteral("\"o\" -> \"0\"")}));
        QCOMPARE(manifest.keptFiles(), 3);
        for (int i = 0; i < files.size(); ++i) {
            QByteArray kept;
            const BackupEntry& entry = manifest.entries[i];
            QVERIFY2(manifest.readBackup(entry, &kept, &error), qPrintable(error));
            QCOMPARE(kept, before[files.indexOf(entry.path)]);
        }
        const RunHistory::Run run = RunHistory::describe(runs[0]);
        QCOMPARE(run.mode, 1);
        QCOMPARE(run.files, 3);
        QCOMPARE(m_fixture->startButton()->toolTip(),
                 QStringLiteral("上次替换：改写 3 个文件，共 5 处匹配，0 个文件未能替换"));
        QVERIFY2(m_catcher->seen.isEmpty(), qPrintable(m_catcher->texts().join(QLatin1Char('|'))));
    }

    void mode2RunIsKeptWithItsKeywords()
    {
        const QStringList files = m_fixture->makeFiles({"k", "k"});
        m_fixture->addFiles(1, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_list2")), {{"k", "1", "2"}});
        QVERIFY(m_fixture->press());
        QCOMPARE(readBytes(files[1]), QByteArray("2"));
        const QStringList runs = BackupManifest::runFolders(Widget::backupFolder());
        QCOMPARE(runs.size(), 1);
        const RunHistory::Run run = RunHistory::describe(runs[0]);
        QCOMPARE(run.mode, 2);
        QCOMPARE(run.rules, QStringList{QStringLiteral("\"k\"")});
    }

    // Without a place to keep the old contents, no file is touched and the press is refused.
    void noBackupFolderNoRun()
    {
        QVERIFY(QDir().mkpath(AppDataFolder::location()));
        QVERIFY(writeBytes(Widget::backupFolder(), "a file where the folder should be"));
        const QStringList files = m_fixture->makeFiles({"a"});
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        m_fixture->startButton()->click();
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        QCOMPARE(m_catcher->seen[0].title, QStringLiteral("警告"));
        QVERIFY2(m_catcher->seen[0].text.startsWith(QStringLiteral("无法备份原内容，文件未改: ")),
                 qPrintable(m_catcher->seen[0].text));
        QTRY_COMPARE(m_fixture->startButton()->text(), QStringLiteral("开始替换(CTRL+SHIFT+H)"));
        QVERIFY(m_fixture->startButton()->isEnabled());
        QCOMPARE(readBytes(files[0]), QByteArray("a"));
    }

#ifdef Q_OS_UNIX
    // A file whose old content does not fit where the runs are kept is left as it was and named.
    void fileThatCannotBeKeptIsNotRewritten()
    {
        Tmpfs small(AppDataFolder::location(), QStringLiteral("256k"));
        if (!small.mounted())
            QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + small.error()));
        const QStringList files = m_fixture->makeFiles({"a small", QByteArray(1024 * 1024, 'a')});
        const QByteArray large = readBytes(files[1]);
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        QVERIFY(m_fixture->press());
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        QCOMPARE(readBytes(files[0]), QByteArray("b smbll"));
        QVERIFY2(readBytes(files[1]) == large, "the large file is as it was");
        const QString text = m_catcher->seen[0].text;
        QVERIFY2(text.contains(files[1] + QStringLiteral("（无法备份原内容，文件未改: ")), qPrintable(text));
        QVERIFY2(!text.contains(files[0]), qPrintable(text));
        QCOMPARE(m_fixture->startButton()->toolTip(),
                 QStringLiteral("上次替换：改写 1 个文件，共 2 处匹配，1 个文件未能替换"));
    }
#endif

    // At a run's start the oldest runs go: 20 are left, the new one among them.
    void oldRunsGoAtTheStartOfARun()
    {
        const QString backups = Widget::backupFolder();
        for (int day = 1; day <= 22; ++day) {
            const QString folder =
                backups + QStringLiteral("/202601%1-000000-000").arg(day, 2, 10, QLatin1Char('0'));
            QVERIFY(QDir().mkpath(folder));
            RunNotes notes;
            notes.rewritten = 1;
            QString error;
            QVERIFY2(notes.write(folder, &error), qPrintable(error));
        }
        const QStringList files = m_fixture->makeFiles({"a"});
        m_fixture->addFiles(0, files);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        QVERIFY(m_fixture->press());
        const QStringList runs = BackupManifest::runFolders(backups);
        QCOMPARE(runs.size(), 20);
        QCOMPARE(QDir(runs.first()).dirName(), QStringLiteral("20260104-000000-000"));
        QVERIFY2(!QDir(runs.last()).dirName().startsWith(QStringLiteral("202601")), "the new run stays");
    }

private:
    static QVector<QByteArray> contents(const QStringList& files)
    {
        QVector<QByteArray> result;
        for (const QString& file : files)
            result << readBytes(file);
        return result;
    }

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<ModalCatcher> m_catcher;
};

QTEST_MAIN(TestSafety)
#include "tst_safety.moc"
