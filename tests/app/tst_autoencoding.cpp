#include "modalcatcher.h"
#include "settings.h"
#include "windowfixture.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTextCodec>
#include <QtTest>

#include <memory>

namespace {

const QString doneText = QStringLiteral("开始替换(CTRL+SHIFT+H)【替换完成!】");

// The detector's labelled fixtures of real text (tests/text/encodings).
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(":/encodings/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rules of mixedFilesInOneRun applied to content in its encoding.
QByteArray replaced(const QByteArray& content, const char* codecName)
{
    QTextCodec* const codec = QTextCodec::codecForName(codecName);
    return codec->fromUnicode(codec->toUnicode(content)
                                  .replace(QStringLiteral("的"), QStringLiteral("之"))
                                  .replace(QStringLiteral("驗證"), QStringLiteral("認證")));
}

} // namespace

// 自动识别编码 in the window: where it is found, that it is remembered, and a folder of files in several
// encodings rewritten in one run, each in its own.
class TestAutoEncoding : public QObject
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

    // Off by default; in the encoding selector's context menu, the start button's and at the end of the 替换
    // menu after a separator: one action in all three.
    void oneActionInThreeMenus()
    {
        QAction* action = autoEncoding();
        QVERIFY(action);
        QVERIFY(action->isCheckable());
        QVERIFY(!action->isChecked());
        QCOMPARE(action->text(), QStringLiteral("自动识别编码"));
        auto* selector = m_fixture->child<QComboBox>(QStringLiteral("comboBox_coder"));
        QCOMPARE(selector->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(selector->actions().contains(action));
        QCOMPARE(m_fixture->startButton()->contextMenuPolicy(), Qt::ActionsContextMenu);
        QCOMPARE(m_fixture->startButton()->actions().last(), action);
        const QList<QAction*> menu = m_fixture->child<QMenu>(QStringLiteral("replaceMenu"))->actions();
        QCOMPARE(menu.last(), action);
        QVERIFY(menu.at(menu.size() - 2)->isSeparator());
    }

    // Kept in the settings file beside the encoding chosen, which stays as it was.
    void remembered()
    {
        m_fixture->child<QComboBox>(QStringLiteral("comboBox_coder"))->setCurrentIndex(1);
        autoEncoding()->setChecked(true);
        m_fixture->restart();
        QVERIFY(autoEncoding()->isChecked());
        QCOMPARE(m_fixture->child<QComboBox>(QStringLiteral("comboBox_coder"))->currentIndex(), 1);
        QCOMPARE(readIntSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("autocoder")), 1);
        autoEncoding()->setChecked(false);
        m_fixture->restart();
        QVERIFY(!autoEncoding()->isChecked());
    }

    // UTF-8, GBK and Big5 files in one run: each rewritten in its own encoding, with the rules of its text.
    void mixedFilesInOneRun()
    {
        const QByteArray gbk = fixture("GBK-long-00.txt");
        const QByteArray big5 = fixture("Big5-long-00.txt");
        const QByteArray utf8 = QTextCodec::codecForName("GBK")->toUnicode(gbk).toUtf8();
        QVERIFY(!gbk.isEmpty() && !big5.isEmpty());
        const QStringList paths = m_fixture->makeFiles({utf8, gbk, big5});
        m_fixture->addFiles(0, paths);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")),
                                {{"的", "之"}, {"驗證", "認證"}});
        autoEncoding()->setChecked(true);
        press();
        QVERIFY2(m_catcher->seen.isEmpty(), qPrintable(m_catcher->texts().join(QLatin1Char('|'))));
        QCOMPARE(readBytes(paths[0]), replaced(utf8, "UTF-8"));
        QCOMPARE(readBytes(paths[1]), replaced(gbk, "GBK"));
        QCOMPARE(readBytes(paths[2]), replaced(big5, "Big5"));
        QVERIFY(readBytes(paths[1]) != gbk && readBytes(paths[2]) != big5);
        // The kept run names the encoding each file was read in.
        QDirIterator manifests(Widget::backupFolder(), {QStringLiteral("manifest.json")}, QDir::Files,
                               QDirIterator::Subdirectories);
        QVERIFY(manifests.hasNext());
        QFile manifest(manifests.next());
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QStringList encodings;
        for (const QJsonValue file :
             QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("files")).toArray())
            encodings << QFileInfo(file[QStringLiteral("path")].toString()).fileName() + QLatin1Char('=') +
                             file[QStringLiteral("encoding_read")].toString();
        encodings.sort();
        QCOMPARE(encodings, (QStringList{QStringLiteral("f0.txt=UTF-8"), QStringLiteral("f1.txt=GBK"),
                                         QStringLiteral("f2.txt=Big5")}));
    }

    // Without 自动识别编码, a file the encoding chosen cannot read is refused, and the list says what would
    // read it.
    void refusedFileNamesWhatReadsIt()
    {
        const QStringList paths =
            m_fixture->makeFiles({fixture("Big5-long-01.txt"), fixture("GBK-long-01.txt")});
        m_fixture->addFiles(0, paths);
        WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "b"}});
        press();
        QCOMPARE(m_catcher->seen.size(), 1);
        const QString text = m_catcher->seen[0].text;
        QVERIFY2(text.contains(QStringLiteral("编码不符：此文件是 Big5 编码，打开“自动识别编码”即可读取")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("编码不符：此文件是 GBK 编码，打开“自动识别编码”即可读取")),
                 qPrintable(text));
        QCOMPARE(readBytes(paths[0]), fixture("Big5-long-01.txt"));
    }

private:
    QAction* autoEncoding() const
    {
        return m_fixture->window()->findChild<QAction*>(QStringLiteral("autoEncodingAction"));
    }

    void press()
    {
        m_fixture->startButton()->click();
        QTRY_VERIFY2_WITH_TIMEOUT(m_fixture->startButton()->text() == doneText,
                                  qPrintable(m_fixture->startButton()->text()), 20000);
    }

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<ModalCatcher> m_catcher;
};

QTEST_MAIN(TestAutoEncoding)
#include "tst_autoencoding.moc"
