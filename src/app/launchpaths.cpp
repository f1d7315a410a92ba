#include "launchpaths.h"

#include "folderscan.h"

#include "filesystemcalls.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString repairedArgument(const QString& argument)
{
#ifdef Q_OS_WIN
    // Explorer quotes a path as "%1"; a drive's root ("C:\") then ends in \" and Windows' argument rules turn
    // that into C:" . No Windows path holds a quote, so a trailing one can only be that backslash.
    if (argument.endsWith(QLatin1Char('"')))
        return argument.chopped(1) + QLatin1Char('\\');
#endif
    return argument;
}

} // namespace

QStringList LaunchPaths::absolute(const QStringList& arguments, const QString& workingFolder)
{
    const QDir base(workingFolder);
    QStringList paths;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        paths << QDir::cleanPath(
            base.absoluteFilePath(QDir::fromNativeSeparators(repairedArgument(argument))));
    }
    return paths;
}

QVector<LaunchPaths::Step> LaunchPaths::plan(const QStringList& paths, bool withSubfolders,
                                             QVector<FileReport>* leftOut)
{
    QVector<Step> steps;
    for (const QString& path : paths) {
        const ReplaceFailure failure = unusable(path);
        if (failure.isFailure()) {
            FileReport report;
            report.filePath = path;
            report.failure = failure;
            leftOut->append(report);
            continue;
        }
        if (QFileInfo(path).isDir()) {
            const FolderScan::Result found = FolderScan({path}, !withSubfolders).scan(path);
            steps.append(Step{path, found.files});
            *leftOut += found.skipped;
            continue;
        }
        if (steps.isEmpty() || !steps.last().folder.isEmpty())
            steps.append(Step());
        steps.last().files << path;
    }
    return steps;
}

ReplaceFailure LaunchPaths::unusable(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() || info.isDir())
        return ReplaceFailure();
    if (!info.exists())
        return ReplaceFailure{ReplaceFailure::Kind::Missing, QString()};
    // What it leads to, for the message: openForReading never waits on a pipe or a device.
    FileSystemCalls::FileKind kind = FileSystemCalls::FileKind::Other;
    QString error;
    const int handle = FileSystemCalls::openForReading(path, &kind, &error);
    if (handle >= 0) {
        FileSystemCalls::closeHandle(handle);
        return ReplaceFailure();
    }
    return ReplaceFailure::notRegular(
        kind == FileSystemCalls::FileKind::Regular ? FileSystemCalls::FileKind::Other : kind);
}
