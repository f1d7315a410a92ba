/*
 * A Qt event dispatcher without events: it waits for nothing, delivers nothing, and drops the
 * timers and notifiers registered with it.
 */
#include "idleeventdispatcher.h"

// Returns at once even when asked to wait, so QEventLoop::exec() on such a thread would spin.
bool IdleEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags)
{
    return false;
}

bool IdleEventDispatcher::hasPendingEvents()
{
    return false;
}

void IdleEventDispatcher::registerSocketNotifier(QSocketNotifier*) {}

void IdleEventDispatcher::unregisterSocketNotifier(QSocketNotifier*) {}

void IdleEventDispatcher::registerTimer(int, int, Qt::TimerType, QObject*) {}

bool IdleEventDispatcher::unregisterTimer(int)
{
    return false;
}

bool IdleEventDispatcher::unregisterTimers(QObject*)
{
    return false;
}

QList<QAbstractEventDispatcher::TimerInfo> IdleEventDispatcher::registeredTimers(QObject*) const
{
    return {};
}

// Qt's answer for an unknown timer, as no id is ever kept.
int IdleEventDispatcher::remainingTime(int)
{
    return -1;
}

void IdleEventDispatcher::wakeUp() {}

void IdleEventDispatcher::interrupt() {}

void IdleEventDispatcher::flush() {}

#ifdef Q_OS_WIN
bool IdleEventDispatcher::registerEventNotifier(QWinEventNotifier*)
{
    return false;
}

void IdleEventDispatcher::unregisterEventNotifier(QWinEventNotifier*) {}
#endif
