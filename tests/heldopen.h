#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>

// Another program holding a file open (darvio_hold_open, beside the test), for reading or for reading and
// writing, never sharing deletion, with sharing "r" (others may only read) or "rw" (others may read and
// write). Held until release() or the end of the scope.
class HeldOpen
{
public:
    enum Access
    {
        Reading,
        Writing,
    };

    HeldOpen(const QString& path, const QString& sharing, Access access = Reading)
    {
        QStringList arguments{QDir::toNativeSeparators(path), sharing};
        if (access == Writing)
            arguments << QStringLiteral("write");
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/darvio_hold_open.exe"),
                        arguments);
        m_held = m_process.waitForReadyRead(30000) && m_process.readLine().trimmed() == "ready";
    }
    ~HeldOpen() { release(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool isHeld() const { return m_held; }

    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_held = false;
    }

private:
    QProcess m_process;
    bool m_held = false;
};
