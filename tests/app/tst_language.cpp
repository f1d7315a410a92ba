#include "filebytes.h"
#include "previewdialog.h"
#include "qttranslation.h"
#include "replacefailure.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <QtTest>

#include <memory>

namespace {

// A text the user reads as English: it has letters, all of them ASCII. Mnemonic markers, the shortcut a
// menu shows after a tab, and shortcut spellings such as "CTRL+SHIFT+P" inside a Chinese text do not count.
bool isLatinOnly(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QLatin1Char('&'));
    static const QRegularExpression shortcut(QStringLiteral("\\b(?:ctrl|shift|alt|meta)\\+\\S*"),
                                             QRegularExpression::CaseInsensitiveOption);
    text.remove(shortcut);
    bool hasLetter = false;
    for (const QChar c : qAsConst(text)) {
        if (!c.isLetter())
            continue;
        if (c.unicode() > 0x7F)
            return false;
        hasLetter = true;
    }
    return hasLetter;
}

bool isChinese(QChar c)
{
    return (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) ||
           (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) ||
           (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF);
}

// The places in text where half-width punctuation stands beside a Chinese character, each with its
// neighbours; Chinese text takes the full-width forms (，！：？（）；).
QStringList halfWidthBesideChinese(const QString& text)
{
    static const QString halfWidth = QStringLiteral(",!:?();");
    QStringList found;
    for (int i = 0; i < text.size(); ++i) {
        if (!halfWidth.contains(text.at(i)))
            continue;
        if ((i > 0 && isChinese(text.at(i - 1))) || (i + 1 < text.size() && isChinese(text.at(i + 1))))
            found << text.mid(qMax(0, i - 2), 5);
    }
    return found;
}

QString describe(const QObject* object, const QString& text)
{
    return QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName() +
           QStringLiteral(": \"") + text + QLatin1Char('"');
}

// Every button, action and menu title that top shows or offers (in a menu, a context menu or a menu bar)
// whose text is Latin only. Hidden buttons and actions are left out: the user never sees them.
QStringList latinOnlyTexts(QWidget* top)
{
    QStringList found;
    QList<QAbstractButton*> buttons = top->findChildren<QAbstractButton*>();
    if (auto* button = qobject_cast<QAbstractButton*>(top))
        buttons << button;
    QSet<QAction*> actions;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets << top;
    for (QWidget* widget : qAsConst(widgets)) {
        for (QAction* action : widget->actions())
            actions.insert(action);
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            if (isLatinOnly(menu->title()))
                found << describe(menu, menu->title());
        }
    }
    for (QAction* action : top->findChildren<QAction*>())
        actions.insert(action);
    for (QAbstractButton* button : qAsConst(buttons)) {
        if ((button == top || button->isVisibleTo(top)) && isLatinOnly(button->text()))
            found << describe(button, button->text());
    }
    for (QAction* action : qAsConst(actions)) {
        if (action->isVisible() && !action->isSeparator() && isLatinOnly(action->text()))
            found << describe(action, action->text());
    }
    found.sort();
    return found;
}

// Waits for the first dialog or menu to open, walks it, then closes it. A preview is walked once it is
// complete, with every button it shows by then.
class Walker
{
public:
    Walker()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    bool walked = false;
    QString title;
    QString className;
    QStringList latinOnly;

private:
    void poll()
    {
        if (walked)
            return;
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (!shown || !shown->isVisible())
            return;
        if (auto* preview = qobject_cast<PreviewDialog*>(shown); preview && !preview->isComplete())
            return;
        walked = true;
        title = shown->windowTitle();
        className = QString::fromLatin1(shown->metaObject()->className());
        latinOnly = latinOnlyTexts(shown);
        if (auto* dialog = qobject_cast<QDialog*>(shown))
            dialog->reject();
        else
            shown->close();
    }

    QTimer m_timer;
};

enum class Scene
{
    StartWithoutFiles,
    History,
    Preview,
    TextViewMenu,
    AddFiles,
    AddFolder,
    ImportRules,
    ExportRules
};

} // namespace

Q_DECLARE_METATYPE(Scene)

// Every text the window, its boxes, dialogs and menus show is Chinese: Qt's own texts (the buttons of message
// boxes and file dialogs, the text boxes' context menu) included, in whatever language the system speaks.
class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the program starts: Qt's texts in Chinese, though the tests run in the C locale.
        QVERIFY2(m_qtTexts.install(),
                 "qtbase_zh_CN.qm is missing (Debian: qttranslations5-l10n; Windows: translations/)");
    }

    void init()
    {
        m_fixture.reset(new WindowFixture);
        QVERIFY(m_fixture->isValid());
        m_fixture->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_fixture->window()));
    }

    void cleanup() { m_fixture.reset(); }

    void windowShowsNoEnglish()
    {
        const QStringList latinOnly = latinOnlyTexts(m_fixture->window());
        QVERIFY2(latinOnly.isEmpty(), qPrintable(latinOnly.join(QLatin1Char('\n'))));
    }

    void dialogsAndMenusShowNoEnglish_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<QString>("opened");
        QTest::newRow("warning box") << Scene::StartWithoutFiles << QStringLiteral("QMessageBox");
        QTest::newRow("history") << Scene::History << QStringLiteral("HistoryDialog");
        QTest::newRow("preview") << Scene::Preview << QStringLiteral("PreviewDialog");
        QTest::newRow("text view's context menu") << Scene::TextViewMenu << QStringLiteral("QMenu");
        QTest::newRow("add files") << Scene::AddFiles << QStringLiteral("QFileDialog");
        QTest::newRow("add a folder") << Scene::AddFolder << QStringLiteral("QFileDialog");
        QTest::newRow("import rules") << Scene::ImportRules << QStringLiteral("QFileDialog");
        QTest::newRow("export rules") << Scene::ExportRules << QStringLiteral("QFileDialog");
    }

    void dialogsAndMenusShowNoEnglish()
    {
        QFETCH(Scene, scene);
        QFETCH(QString, opened);
        Walker walker;
        open(scene);
        QTRY_VERIFY_WITH_TIMEOUT(walker.walked, 20000);
        QCOMPARE(walker.className, opened);
        QVERIFY2(walker.latinOnly.isEmpty(), qPrintable(walker.latinOnly.join(QLatin1Char('\n'))));
    }

    // A translations folder beside the program (the Windows zip's) wins over Qt's own; a folder without the
    // file is passed over.
    void translationsFolderBesideTheProgramFirst_data()
    {
        QTest::addColumn<bool>("firstHasIt");
        QTest::addColumn<bool>("secondHasIt");
        QTest::addColumn<int>("loadedFrom");
        QTest::newRow("both") << true << true << 0;
        QTest::newRow("only the second") << false << true << 1;
        QTest::newRow("neither") << false << false << -1;
    }

    void translationsFolderBesideTheProgramFirst()
    {
        QFETCH(bool, firstHasIt);
        QFETCH(bool, secondHasIt);
        QFETCH(int, loadedFrom);
        const QString original = m_qtTexts.fileName();
        QTemporaryDir first;
        QTemporaryDir second;
        QVERIFY(first.isValid() && second.isValid());
        if (firstHasIt)
            QVERIFY(QFile::copy(original, first.filePath(QStringLiteral("qtbase_zh_CN.qm"))));
        if (secondHasIt)
            QVERIFY(QFile::copy(original, second.filePath(QStringLiteral("qtbase_zh_CN.qm"))));

        QtTranslation translation;
        const QStringList folders{first.path(), second.path()};
        QCOMPARE(translation.install(folders), loadedFrom >= 0);
        const QString expected = loadedFrom >= 0
                                     ? QDir(folders[loadedFrom]).filePath(QStringLiteral("qtbase_zh_CN.qm"))
                                     : QString();
        QCOMPARE(translation.fileName(), expected);
        if (loadedFrom >= 0)
            QCOMPARE(translation.translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    }

    // The reasons a file was not rewritten, as the window lists them.
    void failureTextsUseChinesePunctuation()
    {
        QStringList found;
        for (int kind = int(ReplaceFailure::Kind::None) + 1; kind <= int(ReplaceFailure::Kind::LinkOnPath);
             ++kind) {
            const ReplaceFailure failure{ReplaceFailure::Kind(kind), QStringLiteral("Permission denied")};
            for (const QString& place : halfWidthBesideChinese(failure.text()))
                found << failure.key() + QStringLiteral(": ") + place;
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

private:
    QAction* action(const char* name) const
    {
        return m_fixture->window()->findChild<QAction*>(QString::fromLatin1(name));
    }

    void open(Scene scene)
    {
        switch (scene) {
        case Scene::StartWithoutFiles:
            m_fixture->startButton()->click();
            break;
        case Scene::History:
            action("historyAction")->trigger();
            break;
        case Scene::Preview: {
            m_fixture->addFiles(0, m_fixture->makeFiles({"a", "b"}));
            WindowFixture::setRules(m_fixture->table(QStringLiteral("tableWidget_key")), {{"a", "c"}});
            action("previewAction")->trigger();
            break;
        }
        case Scene::TextViewMenu: {
            m_fixture->child<QTabWidget>(QStringLiteral("tabWidget_2"))->setCurrentIndex(1);
            auto* box = m_fixture->child<QPlainTextEdit>(QStringLiteral("plainTextEdit_s1"));
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
            QApplication::sendEvent(box->viewport(), &event);
            break;
        }
        case Scene::AddFiles:
            m_fixture->child<QPushButton>(QStringLiteral("pushButton_list1_Add"))->click();
            break;
        case Scene::AddFolder:
            m_fixture->child<QPushButton>(QStringLiteral("pushButton_list1_Adds"))->click();
            break;
        case Scene::ImportRules:
            action("importRulesAction")->trigger();
            break;
        case Scene::ExportRules:
            action("exportRulesAction")->trigger();
            break;
        }
    }

    QtTranslation m_qtTexts;
    std::unique_ptr<WindowFixture> m_fixture;
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
