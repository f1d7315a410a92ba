#pragma once

#include "backuprestore.h"

#include <QString>
#include <QStringList>

// darvio undo RUNFOLDER | --last FOLDER: puts back every file a run with --backup replaced, newest record
// first, and reports as a replace run does, with every record that cannot be used and every file the
// journal and the manifest disagree on.
class UndoCommand
{
public:
    // arguments after "undo"; returns the exit status.
    static int run(const QStringList& arguments);

private:
    bool parse(const QStringList& arguments);
    bool findLast();
    int undo();

    QString m_runFolder;
    QString m_lastIn;
    bool m_quiet = false;
    BackupRestore::Options m_options;
};
