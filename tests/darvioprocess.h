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
    finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    finished.err = QString::fromLocal8Bit(process.readAllStandardError());
#ifdef Q_OS_WIN
    // A Windows console program ends its lines with CR LF; the tests compare lines.
    finished.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    finished.err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return finished;
}
