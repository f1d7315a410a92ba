#pragma once

#include "backupentry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// A run folder as it was left by RunBackup, read back: when the run started and whether it finished, its
// rules, and the record of every file it was about to replace, from the journal, which a run killed part-way
// leaves as complete as the files it replaced. Read as data only; nothing in it names a file outside the run
// folder but the recorded paths themselves.
class BackupManifest
{
public:
    // The run folders in folder, oldest first (their names are the times the runs started).
    static QStringList runFolders(const QString& folder);

    // False with a message where the folder holds no readable manifest or journal.
    bool load(const QString& runFolder, QString* error);

    // Whether the run folder holds anything under the entry's backup name (a link there too).
    bool hasBackup(const BackupEntry& entry) const;
    // The kept old content of an entry, read without following a link in the run folder.
    bool readBackup(const BackupEntry& entry, QByteArray* content, QString* error) const;
    // Bytes the kept contents take: a copy counts in full, as does an old file kept under a second name
    // (it is the run's alone once the new content took its place).
    qint64 keptBytes() const;
    int keptFiles() const;

    QString runFolder;
    QDateTime started;
    QDateTime finished; // invalid for a run that did not finish
    QStringList rules;
    QVector<BackupEntry> entries; // in the order the run recorded them

private:
    bool readJournal(QString* error);
};
