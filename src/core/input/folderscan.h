#pragma once

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVector>

// Finds the text files of a folder for the folder import.
// A folder is listed as QDir lists it by default: files and folders mixed, sorted by name ignoring case,
// hidden and system entries left out. The walk is depth first, so a sub-folder's files come at the place
// where the sub-folder sorts among its siblings. Links to folders are followed, but every folder (by
// canonical path) is scanned once at most, so a link back to a parent cannot keep the scan going for ever.
class FolderScan
{
public:
    // The paths of the ".txt" files in folder and, unless onlyRoot, in all its sub-folders; each path is the
    // folder's path and the file's name joined by "/".
    static QStringList textFiles(const QString& folder, bool onlyRoot);
    // The same walk for the files whose names match one of the wildcard patterns ("*.md", "notes-?.txt";
    // letter case counts), or ".txt" files as above where there is no pattern.
    static QStringList matchingFiles(const QString& folder, bool onlyRoot, const QStringList& patterns);

    // Whether the text ends in ".txt" exactly: "a.TXT" or "a.Txt" do not count.
    static bool hasTextSuffix(const QString& name);

private:
    FolderScan(bool onlyRoot, const QStringList& patterns);
    void scan(const QString& folder);
    bool enterOnce(const QString& folder);
    bool wanted(const QFileInfo& file) const;

    const bool m_onlyRoot;
    QVector<QRegularExpression> m_patterns;
    QSet<QString> m_scannedFolders;
    QStringList m_found;
};
