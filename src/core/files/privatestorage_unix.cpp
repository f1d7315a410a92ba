#include "privatestorage.h"

#include "filesystemcalls.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

QString named(const QByteArray& path, const QString& reason)
{
    return QFile::decodeName(path) + QStringLiteral(": ") + reason;
}

QString octal(uint mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

QString otherOwner(const QByteArray& path, uint owner)
{
    return named(path, text("属于其他用户（用户 ID %1）").arg(owner));
}

QString othersMayWrite(const QByteArray& path, uint mode)
{
    return named(path, text("其他用户可以写入（权限 %1）").arg(octal(mode)));
}

// Whether group is the user's private group: the user's own primary group, named after the user, with no
// other member listed, as Debian and Ubuntu give every user. Under it a mask of 002 is common and makes the
// user's folders writable by the group, which lets no one else in.
bool isPrivateGroup(gid_t group)
{
    if (group != getegid())
        return false;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    struct passwd user = {};
    struct passwd* foundUser = nullptr;
    struct group entry = {};
    struct group* foundGroup = nullptr;
    const int half = buffer.size() / 2;
    if (getpwuid_r(geteuid(), &user, buffer.data(), size_t(half), &foundUser) != 0 || !foundUser ||
        getgrgid_r(group, &entry, buffer.data() + half, size_t(half), &foundGroup) != 0 || !foundGroup ||
        qstrcmp(user.pw_name, entry.gr_name) != 0)
        return false;
    for (char** member = entry.gr_mem; *member; ++member) {
        if (qstrcmp(*member, user.pw_name) != 0)
            return false;
    }
    return true;
}

// Whether another user may write to the folder or file with status.
bool othersMayWriteTo(const struct stat& status)
{
    return (status.st_mode & S_IWOTH) != 0 ||
           ((status.st_mode & S_IWGRP) != 0 && !isPrivateGroup(status.st_gid));
}

// Whether the folder or link at path, found with status, is safe on the way; false with the reason.
bool isSafe(const QByteArray& path, const struct stat& status, QString* error)
{
    if (status.st_uid != geteuid() && status.st_uid != 0)
        *error = otherOwner(path, status.st_uid);
    else if (S_ISDIR(status.st_mode) && othersMayWriteTo(status) && (status.st_mode & S_ISVTX) == 0)
        *error = othersMayWrite(path, status.st_mode);
    else if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
        *error = named(path, FileSystemCalls::errorText(ENOTDIR));
    else
        return true;
    return false;
}

QList<QByteArray> namesOf(const QByteArray& path)
{
    QList<QByteArray> names = path.split('/');
    names.removeAll(QByteArray());
    names.removeAll(QByteArrayLiteral("."));
    return names;
}

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

} // namespace

namespace PrivateStorage {

// Walked name by name as the system resolves the path, so that every link is looked at where it stands and
// the way goes on where it leads.
bool checkWay(const QString& path, QString* error)
{
    QList<QByteArray> pending = namesOf(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
    QByteArray at = "/";
    struct stat status;
    if (lstat(at.constData(), &status) != 0) {
        *error = named(at, FileSystemCalls::errorText(errno));
        return false;
    }
    if (!isSafe(at, status, error))
        return false;
    for (int links = 0; !pending.isEmpty();) {
        const QByteArray name = pending.takeFirst();
        if (name == "..") {
            at = parentOf(at);
            continue;
        }
        const QByteArray next = (at == "/" ? at : at + '/') + name;
        if (lstat(next.constData(), &status) != 0) {
            if (errno == ENOENT) // the rest of the way is to be made
                return true;
            *error = named(next, FileSystemCalls::errorText(errno));
            return false;
        }
        if (!isSafe(next, status, error))
            return false;
        if (!S_ISLNK(status.st_mode)) {
            at = next;
            continue;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = readlink(next.constData(), target.data(), size_t(target.size()));
        if (++links > 40 || length < 0) {
            *error = named(next, FileSystemCalls::errorText(length < 0 ? errno : ELOOP));
            return false;
        }
        target.truncate(int(length));
        pending = namesOf(target) + pending;
        if (target.startsWith('/'))
            at = "/";
    }
    return true;
}

bool claimFolder(const QString& path, QString* error)
{
    if (!checkWay(path, error))
        return false;
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat status;
    if (lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        *error = named(name, text("是链接"));
        return false;
    }
    // Opened without following a link, so that what is looked at and changed is this folder.
    const int handle = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0 || fstat(handle, &status) != 0) {
        *error = named(name, FileSystemCalls::errorText(errno));
        if (handle >= 0)
            close(handle);
        return false;
    }
    if (status.st_uid != geteuid())
        *error = otherOwner(name, status.st_uid);
    else if (othersMayWriteTo(status))
        *error = othersMayWrite(name, status.st_mode);
    else if ((status.st_mode & 077) != 0 && fchmod(handle, 0700) != 0)
        *error = named(name, FileSystemCalls::errorText(errno));
    close(handle);
    return error->isEmpty();
}

bool createFile(const QString& path, QFile* file, QIODevice::OpenMode mode, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    const int access = mode.testFlag(QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    const int handle = open(name.constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0) {
        *error = FileSystemCalls::errorText(errno);
        return false;
    }
    if (file->open(handle, mode, QFileDevice::AutoCloseHandle))
        return true;
    *error = file->errorString();
    close(handle);
    unlink(name.constData());
    return false;
}

} // namespace PrivateStorage
