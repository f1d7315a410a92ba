#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QUuid>

// Points the application's data folder, where the window keeps its runs, at a folder of the test's own for
// as long as the object lives, so that tests neither see each other's runs nor touch the user's.
class AppDataFolder
{
public:
    explicit AppDataFolder(const QString& folder)
    {
#ifdef Q_OS_WIN
        // Windows asks the system for the folder: a name of its own under it instead, removed at the end.
        Q_UNUSED(folder)
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("darvio-test-") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces));
#else
        m_old = qgetenv("XDG_DATA_HOME");
        m_hadOld = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
#endif
    }
    ~AppDataFolder()
    {
#ifdef Q_OS_WIN
        QDir(location()).removeRecursively();
        QCoreApplication::setApplicationName(m_oldName);
#else
        if (m_hadOld)
            qputenv("XDG_DATA_HOME", m_old);
        else
            qunsetenv("XDG_DATA_HOME");
#endif
    }
    AppDataFolder(const AppDataFolder&) = delete;
    AppDataFolder& operator=(const AppDataFolder&) = delete;

    static QString location()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    }

private:
    QString m_oldName;
    QByteArray m_old;
    bool m_hadOld = false;
};
