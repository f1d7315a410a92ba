#include "runhistory.h"

#include "backupmanifest.h"
#include "runnotes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QVector<RunHistory::Run> RunHistory::runs() const
{
    QStringList folders = BackupManifest::runFolders(m_folder);
    std::reverse(folders.begin(), folders.end());
    QVector<Run> runs;
    runs.reserve(folders.size());
    for (const QString& folder : qAsConst(folders))
        runs.append(describe(folder));
    return runs;
}

// The window's notes where it left them: they are small, where the manifest and journal of a large run are
// not, so that the history and the upkeep at every run's start need not read whole journals.
RunHistory::Run RunHistory::describe(const QString& runFolder)
{
    Run run;
    run.folder = QFileInfo(runFolder).absoluteFilePath();
    RunNotes notes;
    if (notes.read(run.folder)) {
        run.started = notes.started;
        run.mode = notes.mode;
        run.rules = notes.rules;
        run.files = notes.rewritten;
        run.unchanged = notes.unchanged;
        run.failed = notes.failed;
        run.stopped = notes.stopped;
        run.filesFolder = notes.filesFolder;
        run.firstFolder = notes.firstFolder;
        run.keptBytes = notes.keptBytes;
        run.finished = true;
        run.undone = notes.undone.isValid();
        return run;
    }
    BackupManifest manifest;
    if (!manifest.load(run.folder, &run.error))
        return run;
    run.started = manifest.started;
    run.rules = manifest.rules;
    for (const BackupEntry& entry : qAsConst(manifest.entries)) {
        if (run.firstFolder.isEmpty())
            run.firstFolder = QFileInfo(entry.path).path();
        run.filesFolder = commonFolder(run.filesFolder, entry.path);
        if (!manifest.hasBackup(entry))
            continue;
        if (entry.changesContent())
            ++run.files;
        else
            ++run.unchanged;
    }
    run.keptBytes = manifest.keptBytes();
    run.finished = manifest.finished.isValid();
    return run;
}

RunHistory::Run RunHistory::lastUndoable() const
{
    for (const Run& run : runs()) {
        if (run.error.isEmpty() && !run.undone && run.files > 0)
            return run;
    }
    return Run();
}

bool RunHistory::markUndone(const QString& runFolder, QString* error)
{
    const Run run = describe(runFolder);
    if (!run.error.isEmpty()) {
        *error = run.error;
        return false;
    }
    RunNotes notes;
    notes.started = run.started;
    notes.mode = run.mode;
    notes.rules = run.rules;
    notes.rewritten = run.files;
    notes.unchanged = run.unchanged;
    notes.failed = run.failed;
    notes.stopped = run.stopped;
    notes.filesFolder = run.filesFolder;
    notes.firstFolder = run.firstFolder;
    notes.keptBytes = run.keptBytes;
    notes.undone = QDateTime::currentDateTime();
    return notes.write(run.folder, error);
}

QString RunHistory::commonFolder(const QString& folder, const QString& filePath)
{
    const QString fileFolder = QFileInfo(filePath).path();
    if (folder.isEmpty())
        return fileFolder;
    // Compared name by name: "/a/bc" does not lie in "/a/b".
    const QStringList ours = folder.split(QLatin1Char('/'));
    const QStringList theirs = fileFolder.split(QLatin1Char('/'));
    int shared = 0;
    while (shared < ours.size() && shared < theirs.size() && ours.at(shared) == theirs.at(shared))
        ++shared;
    if (shared == 0)
        return QString();
    const QString common = QStringList(ours.mid(0, shared)).join(QLatin1Char('/'));
    // "/" and "C:/" split into an empty last name.
    return shared == 1 ? common + QLatin1Char('/') : common;
}

QStringList RunHistory::prune(const QString& keep, QStringList* failed, int maxRuns, qint64 maxBytes) const
{
    const QString kept = QFileInfo(keep).absoluteFilePath();
    int count = 0;
    qint64 bytes = 0;
    bool newestOtherSeen = false;
    bool full = false;
    QStringList out; // newest first
    for (const Run& run : runs()) {
        if (!run.error.isEmpty())
            continue;
        const bool always = run.folder == kept || !newestOtherSeen;
        if (run.folder != kept)
            newestOtherSeen = true;
        // The runs kept are always the newest ones: once one is out, every older one is out too.
        full = full || count + 1 > maxRuns || bytes + run.keptBytes > maxBytes;
        if (full && !always) {
            out.append(run.folder);
            continue;
        }
        ++count;
        bytes += run.keptBytes;
    }
    QStringList removed;
    for (auto it = out.crbegin(); it != out.crend(); ++it) {
        // QDir removes the links it meets rather than what they lead to.
        if (QDir(*it).removeRecursively())
            removed.append(*it);
        else
            failed->append(*it);
    }
    return removed;
}
