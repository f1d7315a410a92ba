#include "runundo.h"

#include "backupmanifest.h"
#include "backuprestore.h"

namespace RunUndo {

Outcome undo(const QString& runFolder, bool dryRun, const std::function<void(int done, int total)>& progress,
             const std::atomic<bool>* stop)
{
    Outcome outcome;
    BackupManifest manifest;
    if (!manifest.load(runFolder, &outcome.error))
        return outcome;
    BackupRestore::Options options;
    options.dryRun = dryRun;
    // Newest record first: a file the run rewrote twice (through two names) goes back to its first content.
    const int total = manifest.entries.size();
    for (int i = total - 1; i >= 0; --i) {
        if (stop && stop->load()) {
            for (; i >= 0; --i)
                outcome.notStarted += manifest.entries.at(i).changesContent() ? 1 : 0;
            break;
        }
        const BackupEntry& entry = manifest.entries.at(i);
        // Written back as it was: the run changed nothing there, and neither does its undo.
        if (!entry.changesContent()) {
            if (progress)
                progress(total - i, total);
            continue;
        }
        const FileReport report = BackupRestore::restore(manifest, entry, options);
        switch (report.status) {
        case FileReport::Status::Rewritten:
            ++outcome.restored;
            break;
        case FileReport::Status::Unchanged:
            ++outcome.asBefore;
            break;
        case FileReport::Status::Failed:
            outcome.notRestored.append(report);
            break;
        }
        if (progress)
            progress(total - i, total);
    }
    return outcome;
}

} // namespace RunUndo
