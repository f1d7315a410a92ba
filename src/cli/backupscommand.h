#pragma once

#include <QString>
#include <QStringList>

// darvio backups FOLDER [--prune N]: the runs kept in a backup folder, oldest first, and the removal of all
// but the newest N of this user's own (another user's are named and left alone).
class BackupsCommand
{
public:
    // arguments after "backups"; returns the exit status.
    static int run(const QStringList& arguments);

private:
    bool parse(const QStringList& arguments);
    int list() const;
    int prune() const;

    QString m_folder;
    int m_keep = -1; // -1: no pruning
};
