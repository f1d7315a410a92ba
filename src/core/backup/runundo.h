#pragma once

#include "filereport.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// Takes a kept run back as darvio undo does: every file the run recorded, newest record first, is put back
// where it still holds what the run wrote; one that already holds its old content counts as put back
// before, and one changed since the run is left as it is and named. A file the run wrote back as it was
// is not counted at all: the run did not change it.
namespace RunUndo {

struct Outcome
{
    QString error; // the run folder could not be read: nothing was done
    int restored = 0;
    int asBefore = 0;
    QVector<FileReport> notRestored;
    int notStarted = 0; // files a stop left alone: the run can be taken back further later
};

// With dryRun, decides for every file and writes nothing. progress(done, total) after every file. Once stop
// is set (from any thread), the file being put back is finished and no other is started.
Outcome undo(const QString& runFolder, bool dryRun,
             const std::function<void(int done, int total)>& progress = {},
             const std::atomic<bool>* stop = nullptr);

} // namespace RunUndo
