#include "solewriter.h"

#include "filesystemcalls.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

bool SoleWriter::open(const QString& path, QFile* file, QString* error)
{
    // Non-blocking, so that a lease another program holds on the file refuses the open at once instead of
    // holding the writer up until it ends; then a regular file is written as usual.
    const int handle =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0 || fcntl(handle, F_SETFL, 0) != 0) {
        *error = FileSystemCalls::errorText(errno);
        if (handle >= 0)
            ::close(handle);
        return false;
    }
    if (file->open(handle, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    *error = file->errorString();
    ::close(handle);
    return false;
}

SoleWriter::Guard SoleWriter::guard(const QFile& file)
{
#ifdef Q_OS_LINUX
    const int handle = file.handle();
    // The system tells the holder of a lease that another program wants the file with a signal, SIGIO unless
    // told otherwise, whose default action ends the process. SIGURG is ignored unless the process asks for it
    // (only sockets' urgent data raise it otherwise): isWanted() asks the lease itself. The system sets the
    // signal back to SIGIO whenever a lease ends, so it is set before every lease.
    if (fcntl(handle, F_SETSIG, SIGURG) != 0)
        return Guard::NotAvailable;
    if (fcntl(handle, F_SETLEASE, F_WRLCK) == 0) {
        m_handle = handle;
        return Guard::Held;
    }
    // EAGAIN: another handle to the file is open. Else (EACCES for another user's file, EINVAL where the
    // file system has no leases) there is no lease to be had.
    return errno == EAGAIN ? Guard::OpenElsewhere : Guard::NotAvailable;
#else
    Q_UNUSED(file)
    return Guard::NotAvailable;
#endif
}

bool SoleWriter::isWanted() const
{
#ifdef Q_OS_LINUX
    // A lease being broken for an open for writing (or a truncation) reads as F_UNLCK, as does one the system
    // ended itself after the wait; one broken for an open for reading reads as F_RDLCK, and still breaks
    // for a writer.
    return m_handle >= 0 && fcntl(m_handle, F_GETLEASE) == F_UNLCK;
#else
    return false;
#endif
}

void SoleWriter::end()
{
#ifdef Q_OS_LINUX
    if (m_handle >= 0)
        fcntl(m_handle, F_SETLEASE, F_UNLCK);
#endif
    m_handle = -1;
}
