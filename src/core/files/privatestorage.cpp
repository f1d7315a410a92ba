#include "privatestorage.h"

#include "filesystemcalls.h"
#include "filewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

namespace PrivateStorage {

bool makeWay(const QString& path, QString* error)
{
    if (!checkWay(path, error))
        return false;
    QStringList missing;
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    for (const QString& at : qAsConst(missing)) {
        // Made meanwhile by another process: as good, once the way is looked at again.
        if (!FileSystemCalls::makePrivateFolder(at, error) && !QFileInfo(at).isDir()) {
            *error = QDir::toNativeSeparators(at) + QStringLiteral(": ") + *error;
            return false;
        }
    }
    // In a folder all may write to under the sticky bit, another user may have made one of them first.
    if (!missing.isEmpty() && !checkWay(path, error))
        return false;
    if (QFileInfo(path).isDir())
        return true;
    *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") +
             QCoreApplication::translate("Widget", "不是文件夹");
    return false;
}

bool makeFolder(const QString& path, QString* error)
{
    return makeWay(path, error) && claimFolder(path, error);
}

bool saveFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file;
    QString temporary;
    for (int attempt = 1;; ++attempt) {
        temporary =
            path + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (createFile(temporary, &file, QIODevice::WriteOnly | QIODevice::Unbuffered, error))
            break;
        if (attempt == 8 || !QFileInfo::exists(temporary)) // not a name already taken: the error stands
            return false;
    }
    *error = FileWriter::writeAll(file, bytes);
    const bool flushed = error->isEmpty() && FileSystemCalls::flushFile(file, error);
    file.close();
    if (flushed && file.error() != QFileDevice::NoError)
        *error = file.errorString();
    else if (flushed && FileSystemCalls::renameDurably(temporary, path, error))
        return true;
    QFile::remove(temporary);
    return false;
}

} // namespace PrivateStorage
