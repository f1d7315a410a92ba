#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QPointer>
#include <QStringList>

// Records every text a button shows, in order. A run sets the start button's text from queued reports, so
// sampling it from the test could miss a step; the accessibility update that every setText sends cannot.
class ButtonTextRecorder
{
public:
    explicit ButtonTextRecorder(QAbstractButton* button)
    {
        s_button = button;
        s_texts.clear();
        QAccessible::installUpdateHandler(&ButtonTextRecorder::update);
        QAccessible::setActive(true);
    }
    ~ButtonTextRecorder()
    {
        QAccessible::installUpdateHandler(nullptr);
        s_button = nullptr;
    }

    QStringList texts() const { return s_texts; }

private:
    static void update(QAccessibleEvent* event)
    {
        if (event->type() == QAccessible::NameChanged && s_button && event->object() == s_button)
            s_texts << s_button->text();
    }

    static inline QPointer<QAbstractButton> s_button;
    static inline QStringList s_texts;
};
