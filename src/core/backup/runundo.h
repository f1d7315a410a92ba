#pragma once

#include "filereport.h"

#include <QString>
#include <QVector>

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
};

// With dryRun, decides for every file and writes nothing. progress(done, total) after every file.
Outcome undo(const QString& runFolder, bool dryRun,
             const std::function<void(int done, int total)>& progress = {});

} // namespace RunUndo
