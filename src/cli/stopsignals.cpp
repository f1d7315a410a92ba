#include "stopsignals.h"

#include <QSocketNotifier>

#include <atomic>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> stopRequestedOnce{false};
StopSignals* installed = nullptr;

#ifdef Q_OS_WIN

// Runs on a thread of the system's own.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    stopRequestedOnce = true;
    if (StopSignals* target = installed)
        QMetaObject::invokeMethod(
            target, [target] { emit target->stopRequested(); }, Qt::QueuedConnection);
    // The system ends the program as soon as this returns from a close, log-off or shut-down: waiting here
    // lets the run wind down, and the program's own end ends this thread (as far as the system's patience,
    // some seconds, allows).
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

#else

const int caught[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before[sizeof caught / sizeof caught[0]];
bool isCaught[sizeof caught / sizeof caught[0]] = {};
int wakePipe[2] = {-1, -1};

// Only what a signal handler may do: a flag and a byte into the pipe.
void onSignal(int)
{
    const int savedErrno = errno;
    stopRequestedOnce = true;
    const char byte = 1;
    const ssize_t ignored = ::write(wakePipe[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

bool makeWakePipe()
{
    if (::pipe(wakePipe) != 0)
        return false;
    for (const int end : wakePipe) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

#endif

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {}

StopSignals::~StopSignals()
{
    uninstall();
}

bool StopSignals::requested()
{
    return stopRequestedOnce;
}

bool StopSignals::install()
{
    if (installed)
        return installed == this;
#ifdef Q_OS_WIN
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        return false;
#else
    if (!makeWakePipe())
        return false;
    m_notifier.reset(new QSocketNotifier(wakePipe[0], QSocketNotifier::Read));
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char drained[64];
        while (::read(wakePipe[0], drained, sizeof drained) > 0) {
        }
        emit stopRequested();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof caught / sizeof caught[0]; ++i) {
        isCaught[i] = ::sigaction(caught[i], nullptr, &before[i]) == 0 && before[i].sa_handler != SIG_IGN &&
                      ::sigaction(caught[i], &action, nullptr) == 0;
    }
#endif
    installed = this;
    m_installed = true;
    return true;
}

void StopSignals::uninstall()
{
    if (!m_installed)
        return;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    for (size_t i = 0; i < sizeof caught / sizeof caught[0]; ++i) {
        if (isCaught[i])
            ::sigaction(caught[i], &before[i], nullptr);
        isCaught[i] = false;
    }
    m_notifier.reset();
    for (int& end : wakePipe) {
        ::close(end);
        end = -1;
    }
#endif
    installed = nullptr;
    m_installed = false;
}
