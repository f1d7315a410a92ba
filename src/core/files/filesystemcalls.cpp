#include "filesystemcalls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>
#include <string>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

namespace {

#ifdef Q_OS_WIN

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

qint64 fromHighLow(DWORD high, DWORD low)
{
    return qint64((quint64(high) << 32) | low);
}

#else

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// strerror_r comes in a GNU form (returns the text) and a POSIX form (fills the buffer); either is
// thread-safe.
[[maybe_unused]] const char* messageOf(int result, const char* buffer)
{
    return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* messageOf(const char* result, const char*)
{
    return result;
}

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void fromStatus(const struct stat& status, FileSystemCalls::Identity* identity)
{
    identity->device = quint64(status.st_dev);
    identity->node = quint64(status.st_ino);
    identity->size = qint64(status.st_size);
#ifdef Q_OS_DARWIN
    identity->modified = nanoseconds(status.st_mtimespec);
    identity->changed = nanoseconds(status.st_ctimespec);
#else
    identity->modified = nanoseconds(status.st_mtim);
    identity->changed = nanoseconds(status.st_ctim);
#endif
}

bool failWithErrno(QString* error)
{
    *error = FileSystemCalls::errorText(errno);
    return false;
}

#endif

} // namespace

namespace FileSystemCalls {

QString linkOnPath(const QString& path)
{
    for (QString at = path;;) {
        if (isLink(at))
            return at;
        const QString up = QFileInfo(at).path();
        if (up == at)
            return QString();
        at = up;
    }
}

#ifdef Q_OS_WIN

// Qt opens files without letting others delete or rename them, so while openFile is open its name cannot
// lead to another file.
bool identityOf(const QFile& openFile, Identity* identity, QString* error)
{
    return identityOf(openFile.fileName(), identity, error);
}

bool identityOf(const QString& path, Identity* identity, QString* error)
{
    Ownership ownership;
    return statusOf(path, identity, &ownership, error);
}

bool statusOf(const QString& path, Identity* identity, Ownership* ownership, QString* error)
{
    const HANDLE handle = CreateFileW(nativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = errorText(int(GetLastError()));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info);
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (!known) {
        *error = errorText(int(code));
        return false;
    }
    identity->device = info.dwVolumeSerialNumber;
    identity->node = quint64(fromHighLow(info.nFileIndexHigh, info.nFileIndexLow));
    identity->size = fromHighLow(info.nFileSizeHigh, info.nFileSizeLow);
    identity->modified = fromHighLow(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    identity->changed = 0;
    *ownership = Ownership();
    ownership->links = info.nNumberOfLinks;
    return true;
}

int openUnnamedFile(const QString&)
{
    return -1;
}

bool nameUnnamedFile(int, const QString&, QString* error)
{
    *error = errorText(ERROR_NOT_SUPPORTED);
    return false;
}

bool copyOwner(const Ownership&, int, QString*)
{
    return true;
}

bool copyMode(const Ownership&, int, QString*)
{
    return true;
}

bool copyExtendedAttributes(const QString&, int, QString*)
{
    return true;
}

bool replaceFile(const QString& replacement, const QString& target, QString* error)
{
    const std::wstring from = nativePath(replacement);
    const std::wstring to = nativePath(target);
    if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    const DWORD code = GetLastError();
    // This failure has already removed the target, while the new content still has its temporary name.
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    *error = errorText(int(code));
    return false;
}

bool makePrivateFolder(const QString& path, QString* error)
{
    if (CreateDirectoryW(nativePath(path).c_str(), nullptr))
        return true;
    *error = errorText(int(GetLastError()));
    return false;
}

bool linkFile(const QString& existing, const QString& link, QString* error)
{
    if (CreateHardLinkW(nativePath(link).c_str(), nativePath(existing).c_str(), nullptr))
        return true;
    *error = errorText(int(GetLastError()));
    return false;
}

int openRegularNoFollow(const QString& path, QString* error)
{
    const HANDLE handle =
        CreateFileW(nativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = errorText(int(GetLastError()));
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        *error = errorText(ERROR_CANT_ACCESS_FILE);
        CloseHandle(handle);
        return -1;
    }
    const int descriptor = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        *error = errorText(ERROR_INVALID_HANDLE);
        CloseHandle(handle);
    }
    return descriptor;
}

qintptr openFolderNoFollow(const QString& path, QString* error)
{
    // No FILE_SHARE_DELETE: while the handle is open, the folder keeps its name.
    const HANDLE handle = CreateFileW(nativePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = errorText(int(GetLastError()));
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        *error = errorText(ERROR_DIRECTORY);
        CloseHandle(handle);
        return -1;
    }
    return qintptr(handle);
}

void closeFolder(qintptr folder)
{
    if (folder != -1)
        CloseHandle(HANDLE(folder));
}

int openRegularIn(qintptr, const QString& folderPath, const QString& name, QString* error)
{
    return openRegularNoFollow(folderPath + QLatin1Char('/') + name, error);
}

bool ownershipOf(qintptr, Ownership* ownership, QString*)
{
    *ownership = Ownership();
    ownership->owner = currentUser();
    ownership->mode = 0700;
    return true;
}

uint currentUser()
{
    return 0;
}

bool isLink(const QString& path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

qint64 millisecondsSinceEpoch(qint64 modified)
{
    return (modified - 116444736000000000LL) / 10000; // FILETIME: 100 ns since 1601
}

QString errorText(int code)
{
    return qt_error_string(code); // the system's wide-character message
}

#else

bool identityOf(const QFile& openFile, Identity* identity, QString* error)
{
    struct stat status;
    if (fstat(openFile.handle(), &status) != 0)
        return failWithErrno(error);
    fromStatus(status, identity);
    return true;
}

bool identityOf(const QString& path, Identity* identity, QString* error)
{
    struct stat status;
    if (stat(nativePath(path).constData(), &status) != 0)
        return failWithErrno(error);
    fromStatus(status, identity);
    return true;
}

bool statusOf(const QString& path, Identity* identity, Ownership* ownership, QString* error)
{
    struct stat status;
    if (stat(nativePath(path).constData(), &status) != 0)
        return failWithErrno(error);
    fromStatus(status, identity);
    ownership->owner = status.st_uid;
    ownership->group = status.st_gid;
    ownership->mode = status.st_mode & 07777;
    ownership->links = quint64(status.st_nlink);
    return true;
}

int openUnnamedFile(const QString& folder)
{
#ifdef O_TMPFILE
    return open(nativePath(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
    Q_UNUSED(folder)
    return -1;
#endif
}

bool nameUnnamedFile(int handle, const QString& path, QString* error)
{
#ifdef O_TMPFILE
    const QByteArray name = nativePath(path);
    if (linkat(handle, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0)
        return true;
    // Linking by handle needs a privilege; the process's own view of its handles does not.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(handle);
    if (linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    return failWithErrno(error);
#else
    Q_UNUSED(handle)
    Q_UNUSED(path)
    *error = errorText(ENOTSUP);
    return false;
#endif
}

bool copyOwner(const Ownership& from, int toHandle, QString* error)
{
    struct stat status;
    if (fstat(toHandle, &status) != 0)
        return failWithErrno(error);
    if (status.st_uid == from.owner && status.st_gid == from.group)
        return true;
    return fchown(toHandle, from.owner, from.group) == 0 || failWithErrno(error);
}

// After the owner: changing the owner clears setuid and setgid. A bit the system drops silently (setgid for a
// group the user is not in) counts as not carried over.
bool copyMode(const Ownership& from, int toHandle, QString* error)
{
    struct stat status;
    if (fchmod(toHandle, mode_t(from.mode)) != 0 || fstat(toHandle, &status) != 0)
        return failWithErrno(error);
    if ((status.st_mode & 07777) == from.mode)
        return true;
    *error = text("权限位无法保持");
    return false;
}

#ifdef Q_OS_LINUX

namespace {

QList<QByteArray> attributeNames(const QByteArray& list)
{
    QList<QByteArray> names = list.split('\0');
    names.removeAll(QByteArray());
    return names;
}

// A listing and a value are asked for twice: once for the size, once for the bytes. ENOTSUP: the file
// system keeps no attributes, which is an empty list.
template <typename Call> bool readSized(Call call, QByteArray* bytes)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP || errno == ENODATA ? (bytes->clear(), true) : false;
        bytes->resize(int(size));
        const ssize_t read = call(bytes->data(), size_t(size));
        if (read >= 0) {
            bytes->resize(int(read));
            return true;
        }
        if (errno != ERANGE) // it grew in between: ask again
            return false;
    }
    return false;
}

} // namespace

bool copyExtendedAttributes(const QString& from, int toHandle, QString* error)
{
    const QByteArray path = nativePath(from);
    QByteArray list;
    if (!readSized([&](char* buffer, size_t size) { return listxattr(path.constData(), buffer, size); },
                   &list))
        return failWithErrno(error);
    const QList<QByteArray> names = attributeNames(list);
    for (const QByteArray& name : names) {
        QByteArray value;
        QByteArray present;
        if (!readSized([&](char* b, size_t s) { return getxattr(path.constData(), name.constData(), b, s); },
                       &value))
            return failWithErrno(error);
        // One the new file already has as it should (a security label given by the folder) is not set again,
        // which might need a privilege.
        const bool same =
            fgetxattr(toHandle, name.constData(), nullptr, 0) == value.size() &&
            readSized([&](char* b, size_t s) { return fgetxattr(toHandle, name.constData(), b, s); },
                      &present) &&
            present == value;
        if (!same && fsetxattr(toHandle, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return failWithErrno(error);
    }
    // What the new file got from its folder (a default ACL) and the original lacks, it does not keep.
    QByteArray own;
    if (readSized([&](char* buffer, size_t size) { return flistxattr(toHandle, buffer, size); }, &own)) {
        for (const QByteArray& name : attributeNames(own)) {
            if (!names.contains(name) && fremovexattr(toHandle, name.constData()) != 0 && errno != ENODATA)
                return failWithErrno(error);
        }
    }
    return true;
}

#else

bool copyExtendedAttributes(const QString&, int, QString*)
{
    return true; // Linux only for now
}

#endif

bool replaceFile(const QString& replacement, const QString& target, QString* error)
{
    return rename(nativePath(replacement).constData(), nativePath(target).constData()) == 0 ||
           failWithErrno(error);
}

bool makePrivateFolder(const QString& path, QString* error)
{
    const QByteArray name = nativePath(path);
    if (mkdir(name.constData(), 0700) != 0)
        return failWithErrno(error);
    // The mask may have taken bits the owner needs; opened without following a link, so it is this folder.
    const int handle = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return failWithErrno(error);
    const bool made = fchmod(handle, 0700) == 0 || failWithErrno(error);
    close(handle);
    return made;
}

bool linkFile(const QString& existing, const QString& link, QString* error)
{
    return linkat(AT_FDCWD, nativePath(existing).constData(), AT_FDCWD, nativePath(link).constData(), 0) ==
               0 ||
           failWithErrno(error);
}

qintptr openFolderNoFollow(const QString& path, QString* error)
{
    const int handle = open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        failWithErrno(error);
        return -1;
    }
    return handle;
}

void closeFolder(qintptr folder)
{
    if (folder >= 0)
        close(int(folder));
}

namespace {

int regularOrNone(int handle, QString* error)
{
    if (handle < 0) {
        failWithErrno(error);
        return -1;
    }
    struct stat status;
    const bool known = fstat(handle, &status) == 0;
    if (known && S_ISREG(status.st_mode))
        return handle;
    *error = errorText(!known ? errno : S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    close(handle);
    return -1;
}

} // namespace

int openRegularNoFollow(const QString& path, QString* error)
{
    return regularOrNone(open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
                         error);
}

int openRegularIn(qintptr folder, const QString&, const QString& name, QString* error)
{
    return regularOrNone(
        openat(int(folder), nativePath(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
        error);
}

bool ownershipOf(qintptr handle, Ownership* ownership, QString* error)
{
    struct stat status;
    if (fstat(int(handle), &status) != 0)
        return failWithErrno(error);
    ownership->owner = status.st_uid;
    ownership->group = status.st_gid;
    ownership->mode = status.st_mode & 07777;
    ownership->links = quint64(status.st_nlink);
    return true;
}

uint currentUser()
{
    return geteuid();
}

bool isLink(const QString& path)
{
    struct stat status;
    return lstat(nativePath(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

qint64 millisecondsSinceEpoch(qint64 modified)
{
    return modified / 1000000;
}

// The text in the locale's own encoding, whatever encoding the program uses for files.
QString errorText(int code)
{
    char buffer[256] = {};
    const char* const message = messageOf(strerror_r(code, buffer, sizeof buffer), buffer);
    QTextCodec* const codec = QTextCodec::codecForName(nl_langinfo(CODESET));
    return codec ? codec->toUnicode(message) : QString::fromUtf8(message);
}

#endif

} // namespace FileSystemCalls
