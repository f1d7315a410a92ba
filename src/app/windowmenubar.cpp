/*
 * Builds the window's menu bar from widgets and actions the form already holds, looked up by
 * object name. Entries for adding files and starting a run click the form's own buttons, while the
 * rule file and start button entries are the very QAction objects attached to those widgets.
 * Switching tabs swaps the rule file entries in the file menu. The form and its layout must exist
 * before the bar is constructed.
 */
#include "windowmenubar.h"

#include "userguidedialog.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Compared with the tab widget's current index; any other index counts as Mode 1.
constexpr int mode2Page = 1;

} // namespace

WindowMenuBar::WindowMenuBar(QWidget* window)
    : QMenuBar(window), m_window(window),
      m_modes(window->findChild<QTabWidget*>(QStringLiteral("tabWidget_1")))
{
    setObjectName(QStringLiteral("menuBar"));
    buildFileMenu();
    buildReplaceMenu();
    buildHelpMenu();
    window->layout()->setMenuBar(this);
}

// Gives null unless a descendant has both this name and type T. The callers use the result
// directly, so the names here must match the form's.
template <typename T> T* WindowMenuBar::formChild(const QString& name) const
{
    return m_window->findChild<T*>(name);
}

void WindowMenuBar::buildFileMenu()
{
    m_fileMenu = addMenu(tr("文件"));
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QAction* addFiles = m_fileMenu->addAction(tr("添加文件"), this, [this] {
        clickCurrentModes(QStringLiteral("pushButton_list1_Add"), QStringLiteral("pushButton_list2_Add"));
    });
    addFiles->setObjectName(QStringLiteral("addFilesAction"));
    QAction* addFolder = m_fileMenu->addAction(tr("添加目录"), this, [this] {
        clickCurrentModes(QStringLiteral("pushButton_list1_Adds"), QStringLiteral("pushButton_list2_Adds"));
    });
    addFolder->setObjectName(QStringLiteral("addFolderAction"));
    m_fileMenu->addSeparator();
    // Stays in the menu as the fixed point the rule file actions are inserted before, whichever
    // mode they come from.
    m_ruleFilesEnd = m_fileMenu->addSeparator();
    // currentChanged reports later switches only, so the page open at the start needs this call.
    showRuleFileActionsOf(m_modes->currentIndex());
    connect(m_modes, &QTabWidget::currentChanged, this, &WindowMenuBar::showRuleFileActionsOf);
    QAction* quit = m_fileMenu->addAction(tr("退出"), m_window, &QWidget::close, QKeySequence::Quit);
    quit->setObjectName(QStringLiteral("quitAction"));
}

// The rule table's actions in Mode 1 (they follow its text view too), the grid's in Mode 2.
void WindowMenuBar::showRuleFileActionsOf(int mode)
{
    const QString owner =
        mode == mode2Page ? QStringLiteral("tableWidget_list2") : QStringLiteral("tableWidget_key");
    const QString other =
        mode == mode2Page ? QStringLiteral("tableWidget_key") : QStringLiteral("tableWidget_list2");
    // removeAction only detaches an action from the menu; its table still has it for the next
    // switch back.
    for (QAction* action : formChild<QWidget>(other)->actions())
        m_fileMenu->removeAction(action);
    m_fileMenu->insertActions(m_ruleFilesEnd, formChild<QWidget>(owner)->actions());
}

void WindowMenuBar::clickCurrentModes(const QString& mode1Button, const QString& mode2Button)
{
    formChild<QPushButton>(m_modes->currentIndex() == mode2Page ? mode2Button : mode1Button)->click();
}

// The start button's own menu, and the start itself: the form's button keeps its key, so the menu only shows
// it (a second holder of the same key would make the key do nothing).
void WindowMenuBar::buildReplaceMenu()
{
    auto* start = formChild<QPushButton>(QStringLiteral("pushButton_replace"));
    QMenu* menu = addMenu(tr("替换"));
    menu->setObjectName(QStringLiteral("replaceMenu"));
    QAction* startAction = menu->addAction(tr("开始替换") + QLatin1Char('\t') +
                                               start->shortcut().toString(QKeySequence::NativeText),
                                           start, &QPushButton::click);
    startAction->setObjectName(QStringLiteral("startAction"));
    // QPushButton has no signal for being enabled or disabled, so the state is copied each time
    // the menu opens.
    connect(menu, &QMenu::aboutToShow, startAction,
            [start, startAction] { startAction->setEnabled(start->isEnabled()); });
    // The button's first action goes above the start entry and the rest below: A, B, C gives A,
    // start, B, C.
    const QList<QAction*> safetyNet = start->actions();
    if (!safetyNet.isEmpty())
        menu->insertAction(startAction, safetyNet.first());
    menu->addActions(safetyNet.mid(1));
}

void WindowMenuBar::buildHelpMenu()
{
    QMenu* menu = addMenu(tr("帮助"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    QAction* guide =
        menu->addAction(tr("使用说明"), this, &WindowMenuBar::showGuide, QKeySequence::HelpContents);
    guide->setObjectName(QStringLiteral("guideAction"));
    QAction* about = menu->addAction(tr("关于"), this, &WindowMenuBar::showAbout);
    about->setObjectName(QStringLiteral("aboutAction"));
}

void WindowMenuBar::showGuide()
{
    // WA_DeleteOnClose deletes a closed guide and the QPointer then turns null, so a new one is
    // made; an open guide is just brought to the front.
    if (!m_guide) {
        m_guide = new UserGuideDialog(m_window);
        m_guide->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_guide->show();
    m_guide->raise();
    m_guide->activateWindow();
}

void WindowMenuBar::showAbout()
{
    // The window's title names the program, its version and its makers.
    QMessageBox::about(
        m_window, tr("关于"),
        m_window->windowTitle() + QLatin1Char('\n') +
            tr("把许多纯文本文件中的关键字一次替换掉：所有文件用同一组规则，或每个文件各用各的替换内容；"
               "每次替换都可以撤销。"));
}
