/*
 * Filters the application's events for as long as the object lives, swallowing user input and
 * passing on the rest, such as painting and timers.
 */
#include "escapeonlyinput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include <utility>

EscapeOnlyInput::EscapeOnlyInput(std::function<void()> onEscape) : m_onEscape(std::move(onEscape))
{
    // A filter on the application object sees events before their receivers do, whichever window
    // they are for.
    QCoreApplication::instance()->installEventFilter(this);
}

EscapeOnlyInput::~EscapeOnlyInput()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool EscapeOnlyInput::eventFilter(QObject* /*watched*/, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_onEscape)
            m_onEscape();
        // Esc is swallowed as well, so it does not also close a focused dialog.
        return true;
    case QEvent::ShortcutOverride:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    default:
        break;
    }
    return false;
}
