#pragma once

#include "fixturefile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

// The darvio command line as a process of its own, as scripts run it.
struct Finished
{
    int exitCode = -1; // -1 when it crashed or did not finish
    QString out;
    QString err;
};

// A console program's output as text, its lines ended by line feeds: a Windows console program ends them with
// CR LF.
inline QString consoleText(const QByteArray& bytes)
{
    QString text = QString::fromLocal8Bit(bytes);
#ifdef Q_OS_WIN
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
}

inline Finished runDarvio(const QString& workingDirectory, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(DARVIO_CLI), arguments);
    Finished finished;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        finished.err = QStringLiteral("darvio did not finish");
        return finished;
    }
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = consoleText(process.readAllStandardOutput());
    finished.err = consoleText(process.readAllStandardError());
    return finished;
}
