/*
 * Claims folders and creates files for private storage on Windows, where checkWay() accepts every
 * path and claimFolder() takes only an existing directory that is not itself a link.
 */
#include "privatestorage.h"

#include "filesystemcalls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

} // namespace

namespace PrivateStorage {

// Folders take their parent's access list: one made under the user's profile is the user's.
bool checkWay(const QString&, QString*)
{
    return true;
}

bool claimFolder(const QString& path, QString* error)
{
    const QString named = QDir::toNativeSeparators(path) + QStringLiteral(": ");
    // Tested before isDir(), which follows links and would accept one that leads to a folder.
    if (FileSystemCalls::isLink(path)) {
        *error = named + text("是链接");
        return false;
    }
    if (QFileInfo(path).isDir())
        return true;
    *error = named + text("不是文件夹");
    return false;
}

bool createFile(const QString& path, QFile* file, QIODevice::OpenMode mode, QString* error)
{
    file->setFileName(path);
    // NewOnly makes the open fail where the path already exists, so a file already there is
    // neither truncated nor reused.
    if (file->open(mode | QIODevice::NewOnly))
        return true;
    *error = file->errorString();
    return false;
}

} // namespace PrivateStorage
