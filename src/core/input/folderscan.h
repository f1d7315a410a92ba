#pragma once

#include "filereport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <functional>

// Finds the text files of a folder for the folder import.
// A folder is listed as QDir lists it by default: files and folders mixed, sorted by name ignoring case,
// hidden and system entries left out. The walk is depth first, so a sub-folder's files come at the place
// where the sub-folder sorts among its siblings. Links are followed where they lead to within the folders the
// user gave (the roots); every folder (by canonical path) is scanned once at most, so a link back to a parent
// cannot keep the scan going for ever. A link that leads out of the roots is not followed: over a folder that
// others may write, it would let them have any file of the user's rewritten.
//
// What the scan cannot take is reported, never passed over: links out of the roots, names that are not valid
// in the encoding of file names (from an archive made on another system), paths longer than the system takes,
// folders that cannot be listed. Folders that the program keeps for itself (a backup) are left out, content
// and all, without a word.
class FolderScan
{
public:
    struct Result
    {
        QStringList files;
        QVector<FileReport> skipped; // each Failed, with the reason
    };
    using FolderTest = std::function<bool(const QString& folder)>;

    FolderScan(const QStringList& roots, bool onlyRoot, const QStringList& patterns = QStringList());
    // No scan takes the content of folder or of the folders below it.
    void leaveOut(const QString& folder);
    // Nor that of a folder for which test is true.
    void leaveOut(FolderTest test) { m_leftOutTest = std::move(test); }

    // The paths of the ".txt" files in folder (which counts as a root) and, unless onlyRoot, in all its
    // sub-folders, or of the files whose names match one of the wildcard patterns ("*.md", "notes-?.txt";
    // letter case counts); each path is the folder's path and the file's name joined by "/".
    Result scan(const QString& folder);

    // The found files of a scan with folder as the only root.
    static QStringList textFiles(const QString& folder, bool onlyRoot);
    static QStringList matchingFiles(const QString& folder, bool onlyRoot, const QStringList& patterns);

    // Whether the text ends in ".txt" exactly: "a.TXT" or "a.Txt" do not count.
    static bool hasTextSuffix(const QString& name);

private:
    void walk(const QString& folder, const QString& canonical);
    bool enterOnce(const QString& folder, const QString& canonical);
    void takeEntry(const QFileInfo& entry);
    void noteUnreachable(const QString& folder);
    void skip(const QString& path, ReplaceFailure::Kind kind, const QString& detail = QString());
    bool wanted(const QString& name) const;
    bool within(const QString& canonical) const;

    const bool m_onlyRoot;
    QVector<QRegularExpression> m_patterns;
    QStringList m_roots;   // canonical
    QStringList m_leftOut; // canonical
    FolderTest m_leftOutTest;
    QSet<QString> m_scannedFolders;
    Result m_result;
};
