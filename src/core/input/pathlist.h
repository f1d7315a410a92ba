#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVector>

// The files of one mode, in order of addition, never one file twice.
// A path is refused when the same string is listed already, or when it names an existing file that an
// entry already names through another string: a link, another spelling, or another name of the same file
// (a hard link), told by the file's identity on its volume. Two workers on one file would overwrite each
// other's result, and a file rewritten twice would have its rules applied twice. Lookups go through hashes,
// so importing tens of thousands of paths stays linear.
class PathList
{
public:
    // A path left out because an entry names the same file (listedAs; the same string where it was given
    // twice).
    struct Duplicate
    {
        QString path;
        QString listedAs;
    };

    // Appends the path unless it is listed already; returns whether it was appended. A path left out is
    // added to duplicates where that is given.
    bool add(const QString& path, QVector<Duplicate>* duplicates = nullptr);
    // Appends each path that is not listed yet, first to last, exactly as one add() per path would; returns
    // how many were appended. Each folder's canonical path is looked up once per call, which makes a folder
    // of thousands of files much faster to add than path by path.
    int add(const QStringList& paths, QVector<Duplicate>* duplicates = nullptr);
    void removeAt(int index);
    void clear();

    int size() const { return m_paths.size(); }
    bool isEmpty() const { return m_paths.isEmpty(); }
    const QString& at(int index) const { return m_paths.at(index); }
    const QStringList& paths() const { return m_paths; }

private:
    using CanonicalFolders = QHash<QString, QString>;
    // What tells an entry's file from others; each key empty where the file did not exist.
    struct Keys
    {
        QString canonical; // its canonical path
        QString file;      // its volume and number on it
    };
    bool add(const QString& path, CanonicalFolders* folders, QVector<Duplicate>* duplicates);
    static QString canonicalOf(const QString& path, CanonicalFolders* folders);
    static QString fileKeyOf(const QString& path);
    QString listedAs(const QString& path, const Keys& keys) const;

    QStringList m_paths;
    QVector<Keys> m_keys;
    QSet<QString> m_pathSet;
    QHash<QString, QString> m_byCanonical; // key -> the entry with that key
    QHash<QString, QString> m_byFile;
};
