#pragma once

#include "filesystemcalls.h"

#include <QByteArray>
#include <QString>

class QFile;

// A folder held open while files are read from it by name: they are this folder's own, even where its path
// leads elsewhere by then (a folder renamed, a link put in its place). Opened without following a link.
class OpenFolder
{
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // False with the system's text where path is no folder, or a link.
    bool open(const QString& path, QString* error);
    QString path() const { return m_path; }

    bool ownership(FileSystemCalls::Ownership* ownership, QString* error) const;
    // At most limit bytes of the regular file `name` in the folder, not following a link; with its owner and
    // mode where ownership is given. False with the system's text.
    bool read(const QString& name, qint64 limit, QByteArray* content, FileSystemCalls::Ownership* ownership,
              QString* error) const;

    // The regular file `name` in the folder opened for reading, not following a link: for a content too
    // large to be read whole.
    bool openFile(const QString& name, QFile* file, QString* error) const;

private:
    QString m_path;
    qintptr m_handle = -1;
};
