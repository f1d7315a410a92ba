#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Ctrl+C and requests to end the program (SIGINT, SIGTERM and SIGHUP on Unix; on Windows the console's
// Ctrl+C, Ctrl+Break and close), turned into stopRequested() on the event loop, so that a run can wind down
// instead of ending between two writes. One at a time; once it is gone, the system's handling is back.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // False where the handlers cannot be set: the signals then end the program as before. A signal that was
    // ignored when the program started (a job started in the background) stays ignored.
    bool install();
    // Whether a request came, also one the event loop has not delivered yet.
    static bool requested();

signals:
    void stopRequested();

private:
    void uninstall();

    std::unique_ptr<QSocketNotifier> m_notifier; // Unix: the handlers' wake-up pipe
    bool m_installed = false;
};
