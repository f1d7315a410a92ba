#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

// Things a file list can name that are not regular files, made for a test, and what they must still be
// afterwards. Where a kind cannot be made here, make() says why, for QSKIP.
namespace SpecialFiles {

enum class Kind
{
    Pipe,
    LinkToPipe,
    CharacterDevice, // a node like /dev/null, made with mknod: root only
    ZeroDevice,      // a node like /dev/zero, endless zeros
    Socket,
    Folder,
    System, // a path of the system's own, used as it is
};

#ifdef Q_OS_UNIX

inline mode_t typeOf(const QString& path, bool followLink = true)
{
    struct stat status = {};
    const QByteArray name = QFile::encodeName(path);
    const int result = followLink ? stat(name.constData(), &status) : lstat(name.constData(), &status);
    return result == 0 ? status.st_mode & S_IFMT : 0;
}

inline QString makeSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    if (size_t(name.size()) >= sizeof address.sun_path)
        return QStringLiteral("the socket's path is too long");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int handle = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        handle >= 0 && bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (handle >= 0)
        close(handle); // the socket file stays
    return bound ? QString() : QStringLiteral("no socket: ") + QString::fromLocal8Bit(std::strerror(errno));
}

#endif

// Makes kind at path (a System kind is there already); empty when done, else why it cannot be made here.
inline QString make(Kind kind, const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Kind::Pipe:
        return mkfifo(name.constData(), 0644) == 0 ? QString() : QStringLiteral("no named pipe");
    case Kind::LinkToPipe: {
        const QString target = path + QStringLiteral(".pipe");
        return mkfifo(QFile::encodeName(target).constData(), 0644) == 0 && QFile::link(target, path)
                   ? QString()
                   : QStringLiteral("no link to a named pipe");
    }
    case Kind::CharacterDevice:
    case Kind::ZeroDevice: {
        if (geteuid() != 0)
            return QStringLiteral("making a device node needs root");
        const dev_t device = makedev(1, kind == Kind::CharacterDevice ? 3 : 5);
        return mknod(name.constData(), S_IFCHR | 0666, device) == 0 ? QString()
                                                                    : QStringLiteral("mknod refused here");
    }
    case Kind::Socket:
        return makeSocket(path);
    case Kind::Folder:
        return QDir().mkpath(path) ? QString() : QStringLiteral("no folder");
    case Kind::System:
        return QFileInfo::exists(path) ? QString() : path + QStringLiteral(" is not there");
    }
    return QStringLiteral("unknown kind");
#else
    if (kind == Kind::Folder)
        return QDir().mkpath(path) ? QString() : QStringLiteral("no folder");
    return QStringLiteral("pipes, devices and sockets as files are Unix things");
#endif
}

// Whether path is still what make() made (a link still a link to it), not a regular file put in its place.
inline bool isStill(Kind kind, const QString& path)
{
#ifdef Q_OS_UNIX
    switch (kind) {
    case Kind::Pipe:
        return typeOf(path, false) == S_IFIFO;
    case Kind::LinkToPipe:
        return typeOf(path, false) == S_IFLNK && typeOf(path) == S_IFIFO;
    case Kind::CharacterDevice:
    case Kind::ZeroDevice:
        return typeOf(path, false) == S_IFCHR;
    case Kind::Socket:
        return typeOf(path, false) == S_IFSOCK;
    case Kind::Folder:
        return typeOf(path, false) == S_IFDIR;
    case Kind::System: // a device of the system's; what /proc holds cannot be replaced anyway
        return path.startsWith(QLatin1String("/proc/")) || typeOf(path, false) == S_IFCHR;
    }
    return false;
#else
    return kind == Kind::Folder && QFileInfo(path).isDir();
#endif
}

// A reader waiting on the named pipe at path for data it will never get is given one byte, so that a test
// that found it waiting can end.
inline void release(const QString& path)
{
#ifdef Q_OS_UNIX
    const int handle = open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (handle < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(handle, "x", 1);
    close(handle);
#else
    Q_UNUSED(path)
#endif
}

} // namespace SpecialFiles
