#include "handoverfolder.h"

#include "filesystemcalls.h"

#include <QDir>
#include <QFile>

QString HandoverFolder::ofUser(QString* reason)
{
#ifdef Q_OS_WIN
    Q_UNUSED(reason)
    return QDir::tempPath();
#else
    QString notUsable;
    // Set by the session to a folder of the user's own, but anyone may set it to anything: looked at like
    // any other.
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(runtime) && isOwnAndPrivate(runtime, &notUsable))
        return runtime;
    // Where another user made the folder first, making it fails; it is then his, which the look below tells.
    const QString own = QDir::tempPath() + QStringLiteral("/darvio-replace-") +
                        QString::number(FileSystemCalls::currentUser());
    FileSystemCalls::makePrivateFolder(own, &notUsable);
    if (isOwnAndPrivate(own, &notUsable))
        return own;
    if (reason)
        *reason = own + QStringLiteral(": ") + notUsable;
    return QString();
#endif
}

bool HandoverFolder::isOwnAndPrivate(const QString& path, QString* reason)
{
    // Looked at through a handle opened without following a link, so that what is judged is the folder
    // itself.
    const qintptr folder = FileSystemCalls::openFolderNoFollow(path, reason);
    if (folder < 0)
        return false;
    FileSystemCalls::Ownership ownership;
    const bool known = FileSystemCalls::ownershipOf(folder, &ownership, reason);
    FileSystemCalls::closeFolder(folder);
    if (!known)
        return false;
    if (ownership.owner == FileSystemCalls::currentUser() && (ownership.mode & 077) == 0)
        return true;
    *reason = QStringLiteral("文件夹属于其他用户，或其他用户可以进入");
    return false;
}
