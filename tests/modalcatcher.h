#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVector>

#include <functional>

// Closes every modal dialog the code under test opens, from a timer, and records what it showed.
// Message boxes are answered with OK; other dialogs go to the handler (or are rejected without one).
class ModalCatcher
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QString className;
        QMessageBox::StandardButtons buttons;
        bool hasDefaultButton = false;
        QPointer<QWidget> parent;
    };
    using Handler = std::function<void(QDialog* dialog)>;

    explicit ModalCatcher(Handler handler = {}) : m_handler(std::move(handler))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    QVector<Seen> seen;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // The button a message box is answered with where it has one (else it is rejected).
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    QStringList texts() const
    {
        QStringList result;
        for (const Seen& s : seen)
            result << s.text;
        return result;
    }

private:
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == m_lastHandled || !dialog->isVisible())
            return;
        m_lastHandled = dialog;
        Seen s;
        s.title = dialog->windowTitle();
        s.className = QString::fromLatin1(dialog->metaObject()->className());
        s.parent = dialog->parentWidget();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            s.text = box->text();
            s.buttons = box->standardButtons();
            s.hasDefaultButton = box->defaultButton() != nullptr;
            seen.append(s);
            if (QAbstractButton* button = box->button(answer))
                button->click();
            else
                box->reject();
            return;
        }
        seen.append(s);
        if (m_handler)
            m_handler(dialog);
        else
            dialog->reject();
    }

    QTimer m_timer;
    QPointer<QDialog> m_lastHandled;
    Handler m_handler;
};
