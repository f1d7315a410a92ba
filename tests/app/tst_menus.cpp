/*
 * Checks the main window's menus both by their contents and by what happens when their actions are
 * triggered or their keys pressed. Before a test, init() builds a new window and then a
 * ModalCatcher, whose seen list tells the test which dialogs came up and what they said. Widgets
 * are reached by object name through the fixture, actions through action(), and entries() turns a
 * menu into strings that can be compared with a table of expected ones. Qt Test runs a slot ending
 * in _data first and then calls the slot of the same name once for each row.
 */
#include "guidebrowser.h"
#include "modalcatcher.h"
#include "userguidedialog.h"
#include "windowfixture.h"

#include <QAction>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

// The menu bar above the form, on the real window: what it holds, that it holds the window's own actions, and
// that the keys still do what they did without it.
class TestMenus : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before a test function and again for each of its data rows, so no row
    // sees the window of the previous one. If the fixture is not valid, QVERIFY returns early and
    // m_catcher stays empty, which cleanup() tolerates because resetting an empty unique_ptr does
    // nothing.
    void init()
    {
        m_fixture.reset(new WindowFixture);
        QVERIFY(m_fixture->isValid());
        m_catcher.reset(new ModalCatcher);
    }

    // Undoes init() in reverse, the catcher before the window. Without it the two windows would
    // overlap for a moment: reset(new WindowFixture) builds the new window first and deletes the
    // old one afterwards.
    void cleanup()
    {
        m_catcher.reset();
        m_fixture.reset();
    }

    // Above the form, which keeps every widget where it was.
    void menuBarAboveTheForm()
    {
        auto* bar = m_fixture->child<QMenuBar>(QStringLiteral("menuBar"));
        QVERIFY(bar);
        QCOMPARE(m_fixture->window()->layout()->menuBar(), bar);
        // The bar has to hang on the form's own grid; a new outer layout wrapped around the form
        // would fail here.
        QCOMPARE(m_fixture->window()->layout()->objectName(), QStringLiteral("gridLayout"));
        QStringList titles;
        for (const QAction* action : bar->actions())
            titles << action->text();
        // The whole list is compared, so an extra menu or another order fails as well.
        QCOMPARE(titles,
                 (QStringList{QStringLiteral("文件"), QStringLiteral("替换"), QStringLiteral("帮助")}));
        // Positions mean nothing until the layout has run, which showing the window brings about.
        m_fixture->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_fixture->window()));
        auto* tabs = m_fixture->child<QWidget>(QStringLiteral("tabWidget_1"));
        // QRect::bottom() is the last pixel row inside the bar: with a top of 0 and a height of 22
        // it is 21, so a form starting at 22 passes and one lying under the bar at 0 fails.
        QVERIFY2(tabs->mapTo(m_fixture->window(), QPoint()).y() >= bar->geometry().bottom(),
                 "the form starts below");
    }

    void menusHoldTheirActions_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries"); // text | shortcut, "-" a separator
        // The keys of 退出 and of 使用说明 below are asked from QKeySequence, since standard keys differ
        // between platforms and may be unassigned; the entry then ends at the bar.
        QTest::newRow("文件") << "fileMenu"
                              << QStringList{
                                     QStringLiteral("添加文件|"),
                                     QStringLiteral("添加目录|"),
                                     QStringLiteral("-"),
                                     QStringLiteral("导入规则…|"),
                                     QStringLiteral("导出规则…|"),
                                     QStringLiteral("-"),
                                     QStringLiteral("退出|") +
                                         QKeySequence(QKeySequence::Quit).toString(QKeySequence::NativeText)};
        // 开始替换 carries its key behind a tab in the text and has nothing after the bar. A menu
        // draws what follows the tab in its shortcut column, yet the action holds no shortcut
        // itself and so cannot become a second holder of that key.
        QTest::newRow("替换") << "replaceMenu"
                              << QStringList{QStringLiteral("预览…|Ctrl+Shift+P"),
                                             QStringLiteral("开始替换\tCtrl+Shift+H|"),
                                             QStringLiteral("撤销上次替换|Ctrl+Shift+Z"),
                                             QStringLiteral("替换记录…|"),
                                             QStringLiteral("停止|Esc"),
                                             QStringLiteral("-"),
                                             QStringLiteral("转换编码|"),
                                             QStringLiteral("-"),
                                             QStringLiteral("自动识别编码|")};
        QTest::newRow("帮助")
            << "helpMenu"
            << QStringList{QStringLiteral("使用说明|") +
                               QKeySequence(QKeySequence::HelpContents).toString(QKeySequence::NativeText),
                           QStringLiteral("关于|")};
    }

    void menusHoldTheirActions()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        // The fetched variable hides the method of the same name, hence this->.
        QCOMPARE(this->entries(menu), entries);
    }

    // No second copy: the start button's actions and the rule table's, and the grid's while Mode 2 shows.
    void menusHoldTheWindowsOwnActions()
    {
        // contains() compares pointers, so a copy with the same text and key would not pass.
        auto* replace = m_fixture->child<QMenu>(QStringLiteral("replaceMenu"));
        for (QAction* action : m_fixture->startButton()->actions())
            QVERIFY2(replace->actions().contains(action), qPrintable(action->objectName()));
        auto* file = m_fixture->child<QMenu>(QStringLiteral("fileMenu"));
        const auto ruleFileActionsOf = [this](const char* table) {
            return m_fixture->table(QString::fromLatin1(table))->actions();
        };
        // True only if the file menu holds the whole list; one absent action is enough for false.
        const auto inMenu = [file](const QList<QAction*>& actions) {
            for (QAction* action : actions)
                if (!file->actions().contains(action))
                    return false;
            return true;
        };
        QVERIFY(inMenu(ruleFileActionsOf("tableWidget_key")));
        QVERIFY(!inMenu(ruleFileActionsOf("tableWidget_list2")));
        // Switching the mode has to exchange the rule file actions in both directions: the grid's
        // come in and the rule table's go out.
        m_fixture->child<QTabWidget>(QStringLiteral("tabWidget_1"))->setCurrentIndex(1);
        QVERIFY(inMenu(ruleFileActionsOf("tableWidget_list2")));
        QVERIFY(!inMenu(ruleFileActionsOf("tableWidget_key")));
        // Two add entries, a separator, two rule file entries, a separator and 退出 make 7. An
        // action left behind by the other mode would raise the count.
        QCOMPARE(entries(QStringLiteral("fileMenu")).size(), 7);
    }

    void keysStillWork_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("answer");
        // With no files listed, starting and previewing end in this message, so the keys can be
        // tested without a run.
        const QString noFiles = QStringLiteral("纯文本文件列表为空,请添加纯文本文件到列表!");
        QTest::newRow("Ctrl+Shift+H starts") << int(Qt::Key_H) << noFiles;
        QTest::newRow("Ctrl+Shift+P previews") << int(Qt::Key_P) << noFiles;
        QTest::newRow("Ctrl+Shift+Z undoes") << int(Qt::Key_Z) << QStringLiteral("没有可以撤销的替换。");
    }

    // Each key does its one thing once with the menu bar showing it: a key held by two would do nothing.
    void keysStillWork()
    {
        QFETCH(int, key);
        QFETCH(QString, answer);
        // A shortcut reaches its action only in the active window.
        showActive();
        QTest::keyClick(m_fixture->window(), Qt::Key(key), Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        QCOMPARE(m_catcher->seen[0].text, answer);
        // The wait above ends with the first dialog. This pause gives a second one time to appear
        // before the count is taken again.
        QTest::qWait(50);
        QCOMPARE(m_catcher->seen.size(), 1);
    }

    void startAndAddFromTheMenu_data()
    {
        // The number is the index of the tab to show, so 0 stands for mode 1.
        QTest::addColumn<int>("mode");
        QTest::newRow("mode 1") << 0;
        QTest::newRow("mode 2") << 1;
    }

    // 添加文件 adds to the list of the mode showing; 开始替换 runs it, and is greyed while the run is under
    // way.
    void startAndAddFromTheMenu()
    {
        QFETCH(int, mode);
        // The rule set further down turns 甲 into 乙, which makes one file rewritten and one match,
        // the figures the tool tip has to show.
        const QStringList files = m_fixture->makeFiles({"甲"});
        m_fixture->child<QTabWidget>(QStringLiteral("tabWidget_1"))->setCurrentIndex(mode);
        // This has to be in place before the action is triggered, because the file dialog is
        // answered from here while trigger() is still running. A dialog of another kind is
        // rejected, so it cannot hold up the test.
        m_catcher->setHandler([&files](QDialog* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            if (!chooser)
                return dialog->reject();
            // fileNameEdit is the name field inside Qt's own file dialog. A native dialog has no
            // such child, so the test depends on Qt's being used.
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(files[0]);
            dialog->accept();
        });
        action(QStringLiteral("addFilesAction"))->trigger();
        QCOMPARE((mode == 0 ? m_fixture->window()->mode1Paths() : m_fixture->window()->mode2Paths()).paths(),
                 files);
        // The list of the other mode must not have received the file too.
        QVERIFY(
            (mode == 0 ? m_fixture->window()->mode2Paths() : m_fixture->window()->mode1Paths()).isEmpty());
        QTableWidget* rules = m_fixture->table(mode == 0 ? QStringLiteral("tableWidget_key")
                                                         : QStringLiteral("tableWidget_list2"));
        WindowFixture::setRules(rules, {{"甲", "乙"}});
        QAction* start = action(QStringLiteral("startAction"));
        start->trigger();
        QVERIFY(m_fixture->waitForCompletion());
        QCOMPARE(readBytes(files[0]), QByteArray("乙"));
        // The run's outcome in the start button's tool tip leaves the hint at its menu in place.
        QCOMPARE(m_fixture->startButton()->toolTip(),
                 QStringLiteral("上次替换：改写 1 个，不变 0 个，失败 0 个；共 1 "
                                "处匹配。\n右键单击可预览、撤销或查看替换记录，"
                                "这些也在“替换”菜单中"));
        auto* menu = m_fixture->child<QMenu>(QStringLiteral("replaceMenu"));
        // Disabling the button stands in for a run under way. The signal is emitted by hand, which
        // lets the action follow the button's state without a menu popping up.
        m_fixture->startButton()->setEnabled(false);
        emit menu->aboutToShow();
        QVERIFY(!start->isEnabled());
        m_fixture->startButton()->setEnabled(true);
        emit menu->aboutToShow();
        QVERIFY(start->isEnabled());
    }

    // The guide shipped inside the program, its pictures, and every link it holds: to a heading of its own,
    // to another document shipped with it.
    void guideShowsEveryPictureAndLink()
    {
        action(QStringLiteral("guideAction"))->trigger();
        auto* dialog = m_fixture->child<UserGuideDialog>(QStringLiteral("userGuideDialog"));
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY2(!dialog->isModal(), "the window can be used beside it");
        GuideBrowser* browser = dialog->browser();
        QCOMPARE(browser->source(), UserGuideDialog::guideAddress());
        QCOMPARE(browser->document()->firstBlock().text(), QStringLiteral("Darvio纯文本批量替换 使用说明"));

        QStringList images;
        QStringList links;
        // Pictures and links are properties of text fragments, so each block is walked fragment by
        // fragment. A link spread over several fragments, or used twice, is noted once; pictures
        // are noted at each occurrence and in order.
        for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat()) {
                    images << format.toImageFormat().name();
                    QVERIFY2(format.toImageFormat().width() <= 720, "the picture fits the dialog");
                } else if (format.isAnchor() && !format.anchorHref().isEmpty() &&
                           !links.contains(format.anchorHref()))
                    links << format.anchorHref();
            }
        }
        QCOMPARE(images, (QStringList{QStringLiteral("screenshot.png"), QStringLiteral("preview.png")}));
        for (const QString& image : qAsConst(images)) {
            // A picture that cannot be loaded leaves a placeholder and no error, so its bytes are
            // asked for directly.
            const QVariant loaded = browser->loadResource(QTextDocument::ImageResource, QUrl(image));
            QVERIFY2(!loaded.toByteArray().isEmpty(), qPrintable(image));
        }
        // Guards the loop below, which would pass without checking anything if no links had been
        // found.
        QVERIFY2(links.size() > 20, qPrintable(links.join(QLatin1Char(' '))));
        for (const QString& link : qAsConst(links)) {
            const QUrl target = UserGuideDialog::guideAddress().resolved(QUrl(link));
            // Starting from the guide for each link makes a refused target visible: the browser
            // then stays on the guide and the comparison below fails for a link to another
            // document.
            browser->setSource(UserGuideDialog::guideAddress());
            browser->setSource(target);
            QCOMPARE(browser->source().adjusted(QUrl::RemoveFragment), target.adjusted(QUrl::RemoveFragment));
            // A fragment may be percent-encoded in the link, while the anchors are looked up under
            // their decoded names.
            if (target.hasFragment())
                QVERIFY2(browser->hasAnchor(target.fragment(QUrl::FullyDecoded)), qPrintable(link));
        }
        // Back again, the headings still answer their links.
        browser->setSource(UserGuideDialog::guideAddress());
        browser->setSource(UserGuideDialog::guideAddress().resolved(QUrl(QStringLiteral("safety.md"))));
        browser->backward();
        QCOMPARE(browser->source(), UserGuideDialog::guideAddress());
        QVERIFY(browser->hasAnchor(QStringLiteral("设置文件-dvocf")));
        QVERIFY(!browser->hasAnchor(QStringLiteral("没有这个标题")));
        // A link to what is not shipped leaves the page as it was.
        browser->setSource(UserGuideDialog::guideAddress().resolved(QUrl(QStringLiteral("darvio.1"))));
        QCOMPARE(browser->source(), UserGuideDialog::guideAddress());

        // One guide at a time.
        action(QStringLiteral("guideAction"))->trigger();
        QCOMPARE(m_fixture->window()->findChildren<UserGuideDialog*>().size(), 1);
    }

    // The rows show the rule: letters go to lower case, a space becomes a hyphen, and punctuation
    // vanishes with nothing in its place. So "checks (check)" ends as "checks-check", and the
    // full-width colon simply closes up.
    void anchorName_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("name");
        QTest::newRow("Chinese, a full-width colon") << "方式1：所有文件使用同一组规则"
                                                     << "方式1所有文件使用同一组规则";
        QTest::newRow("a space, capitals") << "设置文件 dvoCf"
                                           << "设置文件-dvocf";
        QTest::newRow("English") << "After a kill"
                                 << "after-a-kill";
        QTest::newRow("hyphen and punctuation") << "What the installer checks (check)"
                                                << "what-the-installer-checks-check";
    }

    void anchorName()
    {
        QFETCH(QString, heading);
        QFETCH(QString, name);
        QCOMPARE(GuideBrowser::anchorName(heading), name);
    }

    void aboutNamesTheProgramAndItsVersion()
    {
        action(QStringLiteral("aboutAction"))->trigger();
        QTRY_COMPARE(m_catcher->seen.size(), 1);
        QCOMPARE(m_catcher->seen[0].title, QStringLiteral("关于"));
        const QStringList lines = m_catcher->seen[0].text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], m_fixture->window()->windowTitle());
        // Comparing with the window title alone would pass whatever version both show. This
        // literal ties them to one and has to change with it.
        QVERIFY2(lines[0].startsWith(QStringLiteral("Darvio纯文本批量替换 V3.8.2")), qPrintable(lines[0]));
        QVERIFY(!lines[1].isEmpty());
    }

    void quitClosesTheWindow()
    {
        // A window that was never shown is not visible either, so without this the last check
        // would prove nothing.
        showActive();
        action(QStringLiteral("quitAction"))->trigger();
        QVERIFY(!m_fixture->window()->isVisible());
    }

private:
    // Separators are recognised first, since their empty text and shortcut would otherwise read as
    // a lone bar. The text is not trimmed, so a tab inside it shows up in the comparison.
    QStringList entries(const QString& menuName) const
    {
        QStringList result;
        for (const QAction* action : m_fixture->child<QMenu>(menuName)->actions())
            result << (action->isSeparator() ? QStringLiteral("-")
                                             : action->text() + QLatin1Char('|') +
                                                   action->shortcut().toString(QKeySequence::NativeText));
        return result;
    }

    // Looks below the menu bar first and then in the whole window, because an action shown in a
    // menu may belong to another widget. An unknown name gives null, and callers use the result
    // unchecked, so the name has to exist.
    QAction* action(const QString& name) const
    {
        auto* found = m_fixture->child<QMenuBar>(QStringLiteral("menuBar"))->findChild<QAction*>(name);
        if (!found)
            found = m_fixture->window()->findChild<QAction*>(name);
        return found;
    }

    // Activation is granted by the window system some time after the request, so the wait is
    // needed before keys are sent.
    void showActive()
    {
        m_fixture->window()->show();
        m_fixture->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_fixture->window()));
    }

    // Members are destroyed in reverse order of declaration, which gives the same order as
    // cleanup(): catcher, then window.
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<ModalCatcher> m_catcher;
};

// The class has Q_OBJECT and is defined in a .cpp file, so moc's output must be included below it.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
