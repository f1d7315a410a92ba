/*
 * Reads files relative to a held folder handle. open() must succeed first, since ownership(),
 * openFile() and read() all work through m_handle; the destructor gives it back.
 */
#include "openfolder.h"

#include <QFile>

OpenFolder::~OpenFolder()
{
    FileSystemCalls::closeFolder(m_handle);
}

bool OpenFolder::open(const QString& path, QString* error)
{
    // A second open() lets go of the first folder, even if the new one then cannot be opened.
    FileSystemCalls::closeFolder(m_handle);
    m_path = path;
    m_handle = FileSystemCalls::openFolderNoFollow(path, error);
    return m_handle != -1;
}

bool OpenFolder::ownership(FileSystemCalls::Ownership* ownership, QString* error) const
{
    return FileSystemCalls::ownershipOf(m_handle, ownership, error);
}

bool OpenFolder::openFile(const QString& name, QFile* file, QString* error) const
{
    const int handle = FileSystemCalls::openRegularIn(m_handle, m_path, name, error);
    if (handle < 0)
        return false;
    if (file->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    *error = file->errorString();
    // On success file owns the handle and closes it; here it never took it over.
    FileSystemCalls::closeHandle(handle);
    return false;
}

bool OpenFolder::read(const QString& name, qint64 limit, QByteArray* content,
                      FileSystemCalls::Ownership* ownership, QString* error) const
{
    const int handle = FileSystemCalls::openRegularIn(m_handle, m_path, name, error);
    if (handle < 0)
        return false;
    QFile file;
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        return false;
    }
    // Asked of the open handle, not the name, so owner and mode belong to the file whose bytes are
    // read.
    if (ownership && !FileSystemCalls::ownershipOf(handle, ownership, error))
        return false;
    *content = file.read(limit);
    // An empty result may mean an empty file or a failed read; error() tells them apart.
    if (file.error() == QFileDevice::NoError)
        return true;
    *error = file.errorString();
    return false;
}
