#include "launchpaths.h"

#include "folderscan.h"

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

QVector<LaunchPaths::Step> LaunchPaths::plan(const QStringList& paths, bool withSubfolders)
{
    QVector<Step> steps;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            steps.append(Step{path, FolderScan::textFiles(path, !withSubfolders)});
            continue;
        }
        if (steps.isEmpty() || !steps.last().folder.isEmpty())
            steps.append(Step());
        steps.last().files << path;
    }
    return steps;
}
