#pragma once

#include <QAbstractEventDispatcher>

// The event dispatcher of a thread that never runs an event loop. A thread otherwise gets the platform's
// dispatcher when it starts (on Linux a GLib main context with its own wake-up descriptor), whose setting up
// and tearing down costs more than rewriting a small file. Events posted to such a thread are delivered
// when it finishes, as for any thread.
class IdleEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    using QAbstractEventDispatcher::QAbstractEventDispatcher;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    bool hasPendingEvents() override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;
    void flush() override;
#ifdef Q_OS_WIN
    bool registerEventNotifier(QWinEventNotifier* notifier) override;
    void unregisterEventNotifier(QWinEventNotifier* notifier) override;
#endif
};
