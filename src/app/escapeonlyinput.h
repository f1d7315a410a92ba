#pragma once

#include <QObject>

#include <functional>

// While it lives, the application takes no input from the user but Esc, which calls onEscape whichever
// window has the focus: for work done while the window keeps painting, which the user may stop but not
// meet with other actions.
class EscapeOnlyInput : public QObject
{
    Q_OBJECT

public:
    explicit EscapeOnlyInput(std::function<void()> onEscape);
    ~EscapeOnlyInput() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onEscape;
};
