#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>

// The files of one mode, in order of addition, never one file twice.
// A path is refused when the same string is listed already, or when it names an existing file that an
// entry already names through another string (a link, another spelling): two workers on one file would
// overwrite each other's result. Lookups go through hashes, so importing tens of thousands of paths stays
// linear.
class PathList
{
public:
    // Appends the path unless it is listed already; returns whether it was appended.
    bool add(const QString& path);
    // Appends each path that is not listed yet, first to last, exactly as one add() per path would; returns
    // how many were appended. Each folder's canonical path is looked up once per call, which makes a folder
    // of thousands of files much faster to add than path by path.
    int add(const QStringList& paths);
    void removeAt(int index);
    void clear();

    int size() const { return m_paths.size(); }
    bool isEmpty() const { return m_paths.isEmpty(); }
    const QString& at(int index) const { return m_paths.at(index); }
    const QStringList& paths() const { return m_paths; }

private:
    using CanonicalFolders = QHash<QString, QString>;
    bool add(const QString& path, CanonicalFolders* folders);
    static QString identityOf(const QString& path, CanonicalFolders* folders);

    QStringList m_paths;
    QStringList m_identities; // canonical path of each entry, empty where the file did not exist
    QSet<QString> m_pathSet;
    QSet<QString> m_identitySet;
};
