#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the window notes about one of its runs in a small file beside the run folder's manifest, so that the
// manifest and journal stay exactly as the command line writes and reads them: which mode made the run, its
// rules, what it kept, and whether it has been undone. The history reads these notes alone; a run folder
// without them (a run of the command line, or one killed before it finished) is read from its manifest.
class RunNotes
{
public:
    static QString fileName() { return QStringLiteral("window.json"); }

    // False where the run folder holds no notes, or none this program can read.
    bool read(const QString& runFolder);
    // In one step (a temporary file renamed over the old notes), readable by the user alone whatever the
    // mask. False with the reason where that fails.
    bool write(const QString& runFolder, QString* error) const;

    int mode = 0; // 1 or 2; 0 where not known
    QDateTime started;
    QStringList rules; // as the manifest labels them
    int rewritten = 0; // files whose content the run changed
    int unchanged = 0; // files that read the same afterwards (nothing matched, or written back as they were)
    int failed = 0;
    int stopped = 0;     // files a stop left alone, never started
    QString filesFolder; // the folder all the run's files lie in (maybe deep down), or a root
    QString firstFolder; // the first file's folder
    qint64 keptBytes = 0;
    QDateTime undone; // invalid while the run has not been undone
};
