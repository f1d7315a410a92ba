#pragma once

#include "backupentry.h"
#include "filereport.h"

#include <QVector>

#include <functional>

class BackupManifest;

// Puts one file of a run back as it was before the run, through the same writer as the run itself: in one
// step, keeping owner, mode, attributes and hard links. Only a file that still holds exactly what the run
// wrote is put back (unless forced); one that already holds its old content is left as it is, so an undo
// can be repeated, and one the run recorded but did not replace (it was killed first, or the file failed)
// too.
namespace BackupRestore {

struct Options
{
    bool force = false;  // also a file changed since the run
    bool dryRun = false; // decide, write nothing
};

// status Rewritten: put back (or would be); Unchanged: already as before the run; Failed: left as it is,
// with the reason. Never written through a link standing anywhere on the recorded path (the run recorded the
// path with every link resolved), forced or not. What now stands there and is not a regular file (a pipe, a
// device, a folder) is refused without being waited on.
FileReport restore(const BackupManifest& manifest, const BackupEntry& entry, const Options& options);

// Every record of the run, newest first (a file the run rewrote twice goes back to its first content), then
// the records that cannot be used (manifest.unusable). progress(done, total) after each.
QVector<FileReport> undo(const BackupManifest& manifest, const Options& options,
                         const std::function<void(int done, int total)>& progress = {});

} // namespace BackupRestore
