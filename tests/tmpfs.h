/*
 * Mounts a tmpfs on a given folder through the mount command for as long as the object lives;
 * callers ask mounted() before they use the folder.
 */
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// A small file system of its own (root only), unmounted when the object goes.
class Tmpfs
{
public:
    Tmpfs(const QString& where, const QString& size) : m_where(where)
    {
        QDir().mkpath(where);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=") + size, QStringLiteral("tmpfs"), where});
        m_mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                    mount.exitCode() == 0;
        // Filled after a success too, so the text means something only when mounted() is false.
        m_error = QString::fromLocal8Bit(mount.readAllStandardError()) + mount.errorString();
    }
    ~Tmpfs()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_where});
    }
    // A copy would unmount the same folder a second time.
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_where;
    bool m_mounted = false;
    QString m_error;
};
