#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

// Makes a file or folder unwritable for this process, whatever its rights: through the mode bits where they
// bind, else (for root, whom they do not stop) through the immutable attribute. Undone when it goes out of
// scope, so a failing test leaves nothing behind that cannot be deleted.
class WriteLock
{
public:
    explicit WriteLock(const QString& path) : m_path(path), m_mode(modeOf(path))
    {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);
        if (!canOpenForWriting(path))
            return;
        QFile::setPermissions(path, m_mode);
        m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }
    ~WriteLock()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path, m_mode);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool isLocked() const { return !canOpenForWriting(m_path); }

    // The file's mode bits. The "User" flags tell what this process may do, not what the file allows.
    static QFileDevice::Permissions modeOf(const QString& path)
    {
        return QFile::permissions(path) &
               ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }

    // A file opens for reading and writing; a folder takes a new file.
    static bool canOpenForWriting(const QString& path)
    {
        if (QFileInfo(path).isDir()) {
            QFile probe(path + QStringLiteral("/probe"));
            const bool opened = probe.open(QIODevice::WriteOnly);
            if (opened)
                probe.remove();
            return opened;
        }
        QFile file(path);
        return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
    }

    // A folder in which locking works, empty if there is none: the immutable attribute needs a filesystem
    // that has it, which the temporary folder (often tmpfs) may not be; the build folder is tried next.
    static QString lockableBase()
    {
        const QStringList candidates{QDir::tempPath(), QCoreApplication::applicationDirPath()};
        for (const QString& base : candidates) {
            QTemporaryDir dir(base + QStringLiteral("/lock-XXXXXX"));
            QFile probe(dir.filePath(QStringLiteral("probe")));
            if (!dir.isValid() || !probe.open(QIODevice::WriteOnly))
                continue;
            probe.close();
            if (WriteLock(probe.fileName()).isLocked())
                return base;
        }
        return QString();
    }

private:
    QString m_path;
    QFileDevice::Permissions m_mode;
    bool m_immutable = false;
};
