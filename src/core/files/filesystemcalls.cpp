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
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/statfs.h>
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

void fromInformation(const BY_HANDLE_FILE_INFORMATION& info, FileSystemCalls::Identity* identity)
{
    identity->device = info.dwVolumeSerialNumber;
    identity->node = quint64(fromHighLow(info.nFileIndexHigh, info.nFileIndexLow));
    identity->size = fromHighLow(info.nFileSizeHigh, info.nFileSizeLow);
    identity->modified = fromHighLow(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    identity->changed = 0;
}

FileSystemCalls::FileKind kindOfType(DWORD type)
{
    switch (type) {
    case FILE_TYPE_DISK:
        return FileSystemCalls::FileKind::Regular;
    case FILE_TYPE_CHAR:
        return FileSystemCalls::FileKind::CharacterDevice;
    case FILE_TYPE_PIPE:
        return FileSystemCalls::FileKind::Pipe;
    default:
        return FileSystemCalls::FileKind::Other;
    }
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

void ownershipOfStatus(const struct stat& status, FileSystemCalls::Ownership* ownership)
{
    ownership->owner = status.st_uid;
    ownership->group = status.st_gid;
    ownership->mode = status.st_mode & 07777;
    ownership->links = quint64(status.st_nlink);
}

bool failWithErrno(QString* error)
{
    *error = FileSystemCalls::errorText(errno);
    return false;
}

FileSystemCalls::FileKind kindOfMode(mode_t mode)
{
    using FileSystemCalls::FileKind;
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISCHR(mode))
        return FileKind::CharacterDevice;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    if (S_ISFIFO(mode))
        return FileKind::Pipe;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Other;
}

// Closes handle and gives -1, keeping the error of the call that failed before.
int closeFailed(int handle)
{
    const int code = errno;
    close(handle);
    errno = code;
    return -1;
}

#ifdef Q_OS_LINUX
// Whether the open file lies on a local file system, which frees a file once its last handle closes. A
// network one may keep a file replaced while it is held under a name of its own until then (NFS's .nfs
// files), left behind should the program die first.
bool freesAtLastClose(int handle)
{
    struct statfs fileSystem;
    if (fstatfs(handle, &fileSystem) != 0)
        return false;
    switch (quint32(fileSystem.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}
#endif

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

QString cutToLength(QString name, int room)
{
    while (!name.isEmpty() && nativeLength(name) > room)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return name;
}

#ifdef Q_OS_WIN

// Asked of the handle: a file opened from a handle has no name.
bool identityOf(const QFile& openFile, Identity* identity, QString* error)
{
    const HANDLE handle = HANDLE(_get_osfhandle(openFile.handle()));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        *error = errorText(int(handle == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError()));
        return false;
    }
    fromInformation(info, identity);
    return true;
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
    fromInformation(info, identity);
    *ownership = Ownership();
    ownership->links = info.nNumberOfLinks;
    ownership->readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

int openUnnamedFile(const QString&, uint)
{
    return -1;
}

int holdOpen(const QString&)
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

bool copyOwner(const Ownership&, const Ownership&, int, QString*)
{
    return true;
}

bool copyMode(const Ownership&, const Ownership&, int, QString*)
{
    return true;
}

bool copyExtendedAttributes(const QString&, int, bool* changed, QString*)
{
    *changed = false;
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

// The sharing Qt gives its own files: others may read and write but not delete or rename the file while it
// is open. Opening a device or a pipe does not wait; the handle's type tells them from a file on a disk.
int openForRewrite(const QString& path, FileKind* kind, QString* error)
{
    Identity identity;
    Ownership ownership;
    return openForRewrite(path, kind, &identity, &ownership, error);
}

namespace {

// openForRewrite and openForReading, for the access asked for.
int openExisting(const QString& path, DWORD access, FileKind* kind, Identity* identity, Ownership* ownership,
                 QString* error)
{
    *kind = FileKind::Regular;
    const std::wstring name = nativePath(path);
    const HANDLE handle = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A folder cannot be opened as a file at all; the refusal then names it rather than the access.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            *kind = FileKind::Directory;
        else
            *error = errorText(int(code));
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    *kind = kindOfType(GetFileType(handle));
    if (*kind == FileKind::Regular && !GetFileInformationByHandle(handle, &info)) {
        *error = errorText(int(GetLastError()));
        CloseHandle(handle);
        return -1;
    }
    if (*kind == FileKind::Regular && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        *kind = FileKind::Directory;
    if (*kind != FileKind::Regular) {
        CloseHandle(handle);
        return -1;
    }
    fromInformation(info, identity);
    *ownership = Ownership();
    ownership->links = info.nNumberOfLinks;
    ownership->readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    const int descriptor =
        _open_osfhandle(intptr_t(handle), (access & GENERIC_WRITE) != 0 ? _O_BINARY : _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        *error = errorText(ERROR_INVALID_HANDLE);
        CloseHandle(handle);
    }
    return descriptor;
}

} // namespace

int openForRewrite(const QString& path, FileKind* kind, Identity* identity, Ownership* ownership,
                   QString* error)
{
    return openExisting(path, GENERIC_READ | GENERIC_WRITE, kind, identity, ownership, error);
}

int openForReading(const QString& path, FileKind* kind, QString* error)
{
    Identity identity;
    Ownership ownership;
    return openExisting(path, GENERIC_READ, kind, &identity, &ownership, error);
}

void closeHandle(int handle)
{
    _close(handle);
}

bool writeHandle(int handle, const char* data, qint64 size, QString* error)
{
    const HANDLE file = HANDLE(_get_osfhandle(handle));
    while (size > 0) {
        DWORD written = 0;
        if (file == INVALID_HANDLE_VALUE ||
            !WriteFile(file, data, DWORD(qMin<qint64>(size, 1 << 30)), &written, nullptr)) {
            *error = errorText(int(file == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError()));
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool flushFile(const QFile& openFile, QString* error)
{
    const HANDLE handle = HANDLE(_get_osfhandle(openFile.handle()));
    if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle))
        return true;
    *error = errorText(int(GetLastError()));
    return false;
}

bool flushFolder(const QString&, QString*)
{
    return true;
}

bool renameDurably(const QString& from, const QString& to, QString* error)
{
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = errorText(int(GetLastError()));
    return false;
}

// Names are UTF-16 text and Qt reaches long paths: only a folder that may not be listed is told.
bool unreachableEntries(const QString& folder, QVector<UnreachableEntry>* entries, QString* error)
{
    entries->clear();
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(nativePath(folder + QStringLiteral("/*")).c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return true;
    }
    // Other failures (a path longer than this call takes, a drive's empty root) are no denial.
    const DWORD code = GetLastError();
    if (code != ERROR_ACCESS_DENIED)
        return true;
    *error = errorText(int(code));
    return false;
}

// Every file system Windows writes to takes names of 255 UTF-16 units; replaceFile, without the long-path
// prefix, takes paths of up to MAX_PATH - 1.
NameLimits nameLimitsOf(const QString&)
{
    return {255, MAX_PATH - 1};
}

int nativeLength(const QString& name)
{
    return name.size();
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
    ownershipOfStatus(status, ownership);
    return true;
}

int holdOpen(const QString& path)
{
#ifdef Q_OS_LINUX
    // Opens nothing for reading: a pipe or device in the file's place is not acted on.
    const int handle = open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (handle >= 0 && !freesAtLastClose(handle))
        return closeFailed(handle);
    return handle;
#else
    Q_UNUSED(path)
    return -1;
#endif
}

int openUnnamedFile(const QString& folder, uint mode)
{
#ifdef O_TMPFILE
    // No other program can open a file without a name, whatever its mode bits.
    return open(nativePath(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_t(mode & 0777));
#else
    Q_UNUSED(folder)
    Q_UNUSED(mode)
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
    Ownership now;
    return ownershipOf(toHandle, &now, error) && copyOwner(from, now, toHandle, error);
}

bool copyOwner(const Ownership& from, const Ownership& now, int toHandle, QString* error)
{
    if (now.owner == from.owner && now.group == from.group)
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

// Only setuid, setgid and sticky may be dropped without an error; a file system that keeps no mode bits of
// its own gives every file the same, the new one's among them.
bool copyMode(const Ownership& from, const Ownership& now, int toHandle, QString* error)
{
    if (now.mode == from.mode)
        return true;
    if ((from.mode & 07000) != 0)
        return copyMode(from, toHandle, error);
    return fchmod(toHandle, mode_t(from.mode)) == 0 || failWithErrno(error);
}

#ifdef Q_OS_LINUX

namespace {

QList<QByteArray> attributeNames(const QByteArray& list)
{
    QList<QByteArray> names = list.split('\0');
    names.removeAll(QByteArray());
    return names;
}

// A listing or a value read into a buffer that mostly holds it, else asked for twice: once for the size,
// once for the bytes. ENOTSUP: the file system keeps no attributes, which is an empty list.
template <typename Call> bool readSized(Call call, QByteArray* bytes)
{
    bytes->resize(1024);
    const ssize_t first = call(bytes->data(), size_t(bytes->size()));
    if (first >= 0) {
        bytes->resize(int(first));
        return true;
    }
    if (errno == ENOTSUP || errno == ENODATA)
        return bytes->clear(), true;
    if (errno != ERANGE)
        return false;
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
    bool changed = false;
    return copyExtendedAttributes(from, toHandle, &changed, error);
}

bool copyExtendedAttributes(const QString& from, int toHandle, bool* changed, QString* error)
{
    *changed = false;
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
        if (same)
            continue;
        *changed = true;
        if (fsetxattr(toHandle, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return failWithErrno(error);
    }
    // What the new file got from its folder (a default ACL) and the original lacks, it does not keep.
    QByteArray own;
    if (readSized([&](char* buffer, size_t size) { return flistxattr(toHandle, buffer, size); }, &own)) {
        for (const QByteArray& name : attributeNames(own)) {
            if (names.contains(name))
                continue;
            *changed = true;
            if (fremovexattr(toHandle, name.constData()) != 0 && errno != ENODATA)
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

bool copyExtendedAttributes(const QString&, int, bool* changed, QString*)
{
    *changed = false;
    return true;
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
    ownershipOfStatus(status, ownership);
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

int openForRewrite(const QString& path, FileKind* kind, QString* error)
{
    Identity identity;
    Ownership ownership;
    return openForRewrite(path, kind, &identity, &ownership, error);
}

namespace {

// openForRewrite and openForReading, for the access asked for (O_RDWR or O_RDONLY).
int openExisting(const QString& path, int access, FileKind* kind, Identity* identity, Ownership* ownership,
                 QString* error)
{
    const QByteArray name = nativePath(path);
    // Looked at first so that nothing but a regular file is opened: opening a device can act on it (a
    // watchdog starts counting, a tape rewinds). Not trusted: the handle decides.
    struct stat status;
    if (stat(name.constData(), &status) == 0 && (*kind = kindOfMode(status.st_mode)) != FileKind::Regular)
        return -1;
    *kind = FileKind::Regular;
    // Non-blocking, so that a pipe or a device put in the file's place meanwhile cannot hold the open up;
    // never the terminal of this process.
    int handle = open(name.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle >= 0 && fstat(handle, &status) != 0)
        handle = closeFailed(handle);
    if (handle >= 0 && (*kind = kindOfMode(status.st_mode)) != FileKind::Regular) {
        close(handle);
        return -1;
    }
    // A regular file is read and written as usual from here on. Of the flags a handle may change, it was
    // opened with no other.
    if (handle >= 0 && fcntl(handle, F_SETFL, 0) != 0)
        handle = closeFailed(handle);
    if (handle >= 0) {
        fromStatus(status, identity);
        ownershipOfStatus(status, ownership);
    }
    if (handle < 0) {
        if (errno == EISDIR)
            *kind = FileKind::Directory;
        else
            failWithErrno(error);
    }
    return handle;
}

} // namespace

int openForRewrite(const QString& path, FileKind* kind, Identity* identity, Ownership* ownership,
                   QString* error)
{
    return openExisting(path, O_RDWR, kind, identity, ownership, error);
}

int openForReading(const QString& path, FileKind* kind, QString* error)
{
    Identity identity;
    Ownership ownership;
    return openExisting(path, O_RDONLY, kind, &identity, &ownership, error);
}

void closeHandle(int handle)
{
    close(handle);
}

bool writeHandle(int handle, const char* data, qint64 size, QString* error)
{
    while (size > 0) {
        const ssize_t written = write(handle, data, size_t(qMin<qint64>(size, 1 << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) // nothing written where bytes were asked for: the disk is full
            return written == 0 ? (*error = errorText(ENOSPC), false) : failWithErrno(error);
        data += written;
        size -= written;
    }
    return true;
}

bool flushFile(const QFile& openFile, QString* error)
{
    return fsync(openFile.handle()) == 0 || failWithErrno(error);
}

bool flushFolder(const QString& path, QString* error)
{
    const int handle = open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return failWithErrno(error);
    // A file system that cannot flush a folder on its own (EINVAL) writes its names with the files' data.
    const bool flushed = fsync(handle) == 0 || errno == EINVAL || failWithErrno(error);
    close(handle);
    return flushed;
}

bool renameDurably(const QString& from, const QString& to, QString* error)
{
    if (rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        return failWithErrno(error);
    return flushFolder(QFileInfo(to).absolutePath(), error);
}

namespace {

// Whether Qt's file functions reach the file of this name: its text, encoded again, is the same name.
bool isTextName(const QByteArray& name)
{
    if (std::all_of(name.cbegin(), name.cend(), [](char c) { return uchar(c) < 0x80; }))
        return true;
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

} // namespace

bool unreachableEntries(const QString& folder, QVector<UnreachableEntry>* entries, QString* error)
{
    entries->clear();
    const QByteArray path = nativePath(folder);
    const int handle = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return failWithErrno(error);
    DIR* const listing = fdopendir(handle);
    if (!listing) {
        failWithErrno(error);
        close(handle);
        return false;
    }
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        const QByteArray name(entry->d_name);
        const bool isText = isTextName(name);
        if (!isText || path.size() + 1 + name.size() >= PATH_MAX) {
            // Looked at through the folder's handle, which takes any name and any depth.
            struct stat status;
            if (fstatat(handle, entry->d_name, &status, 0) == 0 &&
                (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
                entries->append({name, S_ISDIR(status.st_mode), isText});
        }
        errno = 0;
    }
    const int code = errno;
    closedir(listing); // and the handle with it
    if (code == 0)
        return true;
    *error = errorText(code);
    return false;
}

// The file system tells its own limit on a name (143 bytes on eCryptfs, 255 on most); a path is limited by
// the system's calls.
NameLimits nameLimitsOf(const QString& folder)
{
    NameLimits limits;
    const long name = pathconf(nativePath(folder).constData(), _PC_NAME_MAX);
    if (name > 0)
        limits.name = int(qMin(name, 65535L));
    limits.path = PATH_MAX - 1;
    return limits;
}

int nativeLength(const QString& name)
{
    return nativePath(name).size();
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
