#pragma once

#include "filereport.h"
#include "runbackup.h"
#include "runnotes.h"

#include <QString>
#include <QStringList>
#include <QVector>

class OldContentKeeper;

// One run of the window, kept so that it can be taken back: a RunBackup in the window's backup folder, made
// before the first file is touched, the old runs taken out at that moment (RunHistory's limits; the run
// before this one always stays), every file's report, and at the end the manifest and the window's notes.
class KeptRun
{
public:
    // False with the reason where the run folder cannot be made: no file may be rewritten then.
    bool start(const QString& backupFolder, int mode, const QStringList& ruleLabels, QString* error);
    OldContentKeeper* keeper() { return &m_backup; }
    QString runFolder() const { return m_backup.runFolder(); }

    void add(const FileReport& report);
    // The manifest and the notes. False with the reason where either cannot be written (the journal still
    // lets the run be taken back).
    bool finish(QString* error);

    int rewritten() const { return m_notes.rewritten; }
    int unchanged() const { return m_notes.unchanged; }
    int failed() const { return m_notes.failed; }
    int stopped() const { return m_notes.stopped; }
    qint64 matches() const { return m_matches; } // in the files rewritten

private:
    RunBackup m_backup;
    RunNotes m_notes;
    QVector<FileReport> m_reports;
    qint64 m_matches = 0;
};
