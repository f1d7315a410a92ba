#pragma once

#include <QDialog>

class GuideBrowser;

// "使用说明": the user guide shipped inside the program, so that it reads the same wherever the program runs,
// with no Markdown viewer needed. Not modal: the window can be used while it is open.
class UserGuideDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UserGuideDialog(QWidget* parent = nullptr);

    // Where the guide lives among the program's resources.
    static QUrl guideAddress();

    GuideBrowser* browser() const { return m_browser; }

private:
    GuideBrowser* m_browser;
};
