#pragma once

#include <QMenuBar>
#include <QPointer>

class QAction;
class QMenu;
class QTabWidget;
class UserGuideDialog;

// The menu bar above the window's form: what the form's buttons do, and what is otherwise reached only
// through the context menus of the start button and of the rule tables, with the keys that do it shown
// beside. It builds on the window's own widgets and actions, found by their object names, and makes no second
// copy of any: 导入规则… and 导出规则… are those of the mode showing, the safety net's are the start
// button's.
class WindowMenuBar : public QMenuBar
{
    Q_OBJECT

public:
    // Puts itself at the top of window's layout.
    explicit WindowMenuBar(QWidget* window);

private:
    void buildFileMenu();
    void buildReplaceMenu();
    void buildHelpMenu();
    void showRuleFileActionsOf(int mode);
    void clickCurrentModes(const QString& mode1Button, const QString& mode2Button);
    void showGuide();
    void showAbout();
    template <typename T> T* formChild(const QString& name) const;

    QWidget* const m_window;
    QTabWidget* const m_modes;
    QMenu* m_fileMenu = nullptr;
    QAction* m_ruleFilesEnd = nullptr; // the separator after the rule file actions
    QPointer<UserGuideDialog> m_guide;
};
