#pragma once

#include "backupentry.h"
#include "filereport.h"
#include "filesystemcalls.h"
#include "oldcontentkeeper.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

// The old content of every file a run replaces, kept in a private run folder FOLDER/<run id>/ so the run can
// be taken back. Where the file and the folder share a file system the old file itself is kept, under a
// second name made right before the new content takes its place: no byte is copied. Elsewhere, and for files
// written in place, the old content is copied first. Each file's record goes to the run's journal before
// its replacement, so whatever happens to the program, every replaced file has its record and its backup.
// The writer calls prepare(), keep() and drop() from the workers' threads: at AtReplacement, the old file
// gets a second name in keep() where the file system allows, else it is copied in prepare().
class RunBackup : public OldContentKeeper
{
public:
    static QString manifestName() { return QStringLiteral("manifest.json"); }
    static QString journalName() { return QStringLiteral("journal.jsonl"); }
    // Whether folder holds a run's journal and manifest: folder scans leave such folders out, so that no run
    // rewrites what an earlier one kept.
    static bool isRunFolder(const QString& folder);

    // Makes FOLDER (where missing, 0700 whatever the mask) and the run folder in it, with run.json (its
    // number among the runs in FOLDER and when it started, see RunFolder), the manifest naming the run and
    // its rules, and an empty journal, all readable by this user alone. A FOLDER another user could change
    // the way to, or the folder itself, is refused (PrivateStorage::makeWay). False with a message where any
    // of it cannot be made; nothing is left behind then.
    bool create(const QString& folder, const QStringList& ruleLabels, QString* error);
    QString runFolder() const { return m_folder; }

    // Records the file in the journal and, where it is to be copied, copies previous (its content as read
    // with identity readAs). False where the record or the copy cannot be made: the file must not be
    // replaced then.
    bool prepare(const QString& path, const FileSystemCalls::Identity& readAs,
                 const FileSystemCalls::Ownership& ownership, const QByteArray& previous,
                 const QByteArray& content, Moment moment, int* ticket, QString* error) override;
    // Right before the replacement: gives the old file its second name, or copies it where that fails.
    bool keep(int ticket, const FileSystemCalls::Ownership& ownership, const QByteArray& previous,
              QString* error) override;
    // The file was left with its old content after prepare(): its backup goes, second name or copy, so that
    // the run folder holds backups of replaced files only and undo leaves this one alone.
    void drop(int ticket) override;
    // The same, the old content copied from the file in blocks where it is copied.
    bool prepareFromFile(const QString& path, const FileSystemCalls::Identity& readAs,
                         const FileSystemCalls::Ownership& ownership, const ContentFacts& previous,
                         const ContentFacts& content, Moment moment, int* ticket, QString* error) override;
    bool keepFromFile(int ticket, const FileSystemCalls::Ownership& ownership, QString* error) override;

    // The manifest with every file of the run, its record and its status.
    bool finish(const QVector<FileReport>& reports, QString* error);

    // How many files have their old content kept now: none where no file was replaced (every backup failed,
    // or was dropped again), and then there is nothing to take back.
    int keptFiles() const { return m_kept; }

private:
    // Writes a copy of the old content into the file it is given; empty on success, else why not.
    using CopyWriter = std::function<QString(QFileDevice& copy)>;

    bool record(const QString& path, const FileSystemCalls::Identity& readAs,
                const FileSystemCalls::Ownership& ownership, const ContentFacts& previous,
                const ContentFacts& content, Moment moment, const CopyWriter& writeCopy, int* ticket,
                QString* error);
    bool keepWith(int ticket, const FileSystemCalls::Ownership& ownership, const CopyWriter& writeCopy,
                  QString* error);
    BackupEntry entryOf(int ticket);
    bool copy(const QString& name, const FileSystemCalls::Ownership& ownership, const CopyWriter& writeCopy,
              QString* error) const;
    static CopyWriter fromFile(const QString& path);
    static QString recordedPath(const QString& path);
    QString backupName(const QString& path, int number) const;
    bool startRecords(QString* error);
    bool writeManifest(const QJsonObject& manifest, QString* error) const;
    bool writeRecord(const QString& name, const QJsonObject& record, QString* error) const;

    // A file system that refused a second name refuses them all: its files are then copied in prepare(),
    // outside the writer's one-at-a-time replacement.
    std::atomic<bool> m_linksRefused{false};
    std::atomic<int> m_kept{0};
    QMutex m_mutex; // the journal and the entries
    QString m_folder;
    quint64 m_device = 0;
    int m_longestName = 200; // of a backup's name that keeps the file's name
    QFile m_journal;
    int m_count = 0;
    QVector<BackupEntry> m_entries;
    QStringList m_rules;
    QDateTime m_started;
    qint64 m_sequence = 0;
};
