#pragma once

#include "backupentry.h"
#include "filereport.h"
#include "filesystemcalls.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class OpenFolder;
class QFile;

// A run folder as it was left by RunBackup, read back: when the run started and whether it finished, its
// rules, and the record of every file it was about to replace.
//
// The records come from the journal, which a run killed part-way leaves as complete as the files it
// replaced, and are checked against the manifest, which a finished run completes with every file and what
// became of it. Either alone is enough where the other is damaged or missing; a record that cannot be used,
// and a file the two disagree on, is reported and does not keep the others from being undone. Only a
// trusted run folder (see RunFolder) is read, as data only, from the folder held open: nothing in it names a
// file outside the run folder but the recorded paths themselves.
class BackupManifest
{
public:
    // A file whose record the journal and the manifest do not both hold alike.
    struct Disagreement
    {
        QString path;
        QString detail;
    };

    // The trusted run folders in folder, oldest run first (see RunFolder for the order).
    static QStringList runFolders(const QString& folder);

    // False with a message where the folder is not a trusted run folder, or holds neither a readable journal
    // nor a readable manifest.
    bool load(const QString& runFolder, QString* error);

    // Whether the run folder holds anything under the entry's backup name (a link there too).
    bool hasBackup(const BackupEntry& entry) const;
    // The kept old content of an entry (no more than the record's size and one byte), read without following
    // a link, from the run folder that was loaded.
    bool readBackup(const BackupEntry& entry, QByteArray* content, QString* error) const;
    // The same file opened for reading, for a content too large to be read whole.
    bool openBackup(const BackupEntry& entry, QFile* file, QString* error) const;
    // Bytes the kept contents take: a copy counts in full, as does an old file kept under a second name
    // (it is the run's alone once the new content took its place).
    qint64 keptBytes() const;
    int keptFiles() const;

    QString runFolder;
    qint64 sequence = 0; // the run's number in its backup folder (see RunFolder); 0 where not known
    QDateTime started;   // invalid where neither run.json nor the manifest tells
    QDateTime finished;  // invalid for a run that did not finish, or whose manifest cannot be read
    QStringList rules;
    QVector<BackupEntry> entries; // usable records, in the order the run recorded them
    QVector<FileReport> unusable; // records that cannot be used, as files not restored (NotRecorded)
    QVector<Disagreement>
        disagreements;     // files the journal and the manifest disagree on (their records used)
    QString manifestError; // why the manifest cannot be read; empty where it was
    QString journalError;  // the same for the journal

private:
    bool readRecord(const QString& name, QByteArray* content, QString* error);
    bool readManifest(QJsonArray* files);
    bool readJournal();
    void checkAgainstManifest(const QJsonArray& files);
    QString takeUnusable(const QString& path);
    void refuse(const QString& path, const QString& detail);

    std::shared_ptr<const OpenFolder> m_folder; // shared by copies: held open as long as any of them lives
    FileSystemCalls::Ownership m_folderOwnership;
    QString m_distrust; // why a record in the folder is not trusted
};
