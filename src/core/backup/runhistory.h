#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// The runs kept in one backup folder as the window shows them, newest first, and their upkeep: which run an
// undo takes back, marking a run undone, and taking out old runs so that the folder keeps at most
// maxRuns runs whose kept contents take at most maxBytes together.
class RunHistory
{
public:
    static constexpr int defaultMaxRuns = 20;
    static constexpr qint64 defaultMaxBytes = 1024LL * 1024 * 1024;

    struct Run
    {
        QString folder;
        QDateTime started;
        int mode = 0; // 1 or 2; 0 where not known (a run of the command line)
        QStringList rules;
        int files = 0; // files whose content the run changed, which an undo puts back
        int unchanged = 0;
        int failed = 0;
        int stopped = 0;     // files a stop left alone
        QString filesFolder; // the folder all its files lie in, or a root; empty where not known
        QString firstFolder; // the first file's folder
        qint64 keptBytes = 0;
        bool finished = false;
        bool undone = false;
        QString error; // where the folder cannot be read as a run; the fields above are then empty
    };

    explicit RunHistory(QString backupFolder) : m_folder(std::move(backupFolder)) {}

    QVector<Run> runs() const;
    static Run describe(const QString& runFolder);
    // The newest run that is not undone and has files to put back; a Run without folder where there is none.
    Run lastUndoable() const;
    static bool markUndone(const QString& runFolder, QString* error);
    // The folder that holds both folder (empty: none yet) and the file at filePath, or the root they share
    // (empty where they share none, as files on two drives).
    static QString commonFolder(const QString& folder, const QString& filePath);

    // Takes out the oldest runs until the limits hold. Never the run in keep (the one starting now) nor the
    // newest other run, whatever they take; never a folder that cannot be read as a run. Returns the folders
    // taken out; failed names those that could not be removed.
    QStringList prune(const QString& keep, QStringList* failed, int maxRuns = defaultMaxRuns,
                      qint64 maxBytes = defaultMaxBytes) const;

private:
    QString m_folder;
};
