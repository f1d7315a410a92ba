#include "terminal.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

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
    std::fputs(message.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void printError(const QString& message)
{
    print(stderr, QLatin1String("darvio: ") + message + QLatin1Char('\n'));
}
