/*
 * Writes text to the standard streams and keeps the reason for the first failed write in one
 * string, which later failures leave as it is and outputError() hands out.
 */
#include "terminal.h"

#include "clitext.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

QString firstOutputError;

} // namespace

bool isTerminal(std::FILE* stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

void print(std::FILE* stream, const QString& message)
{
    // Cleared so that a nonzero value below comes from this output; where it stays 0, the reason
    // given is the general "write error".
    errno = 0;
    const bool written = std::fputs(message.toLocal8Bit().constData(), stream) >= 0;
    // fputs may only fill the stream's buffer, so a full disk can first show here.
    const bool flushed = std::fflush(stream) == 0;
    if ((!written || !flushed) && firstOutputError.isEmpty()) {
        const int error = errno;
        const QString what =
            stream == stderr ? CliText::text("standard error") : CliText::text("standard output");
        firstOutputError =
            what + QLatin1String(": ") +
            (error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : CliText::text("write error"));
    }
}

void printError(const QString& message)
{
    print(stderr, QLatin1String("darvio: ") + message + QLatin1Char('\n'));
}

void surviveClosedOutput()
{
#ifndef Q_OS_WIN
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

QString outputError()
{
    return firstOutputError;
}
