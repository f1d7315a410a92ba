/*
 * Collects the paths of a folder's .txt files, going down into subfolders unless only the root is
 * wanted. One scanner serves one call and holds the list and the canonical folders already
 * entered, so a link leading back up ends there.
 */
#include "folderscan.h"

#include <QDir>
#include <QFileInfo>

QStringList FolderScan::textFiles(const QString& folder, bool onlyRoot)
{
    FolderScan scanner(onlyRoot);
    scanner.scan(folder);
    return scanner.m_found;
}

bool FolderScan::hasTextSuffix(const QString& name)
{
    return name.endsWith(QLatin1String(".txt"), Qt::CaseSensitive);
}

bool FolderScan::enterOnce(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return true; // cannot be resolved, so it cannot be part of a loop either; listing it finds nothing
    if (m_scannedFolders.contains(canonical))
        return false;
    m_scannedFolders.insert(canonical);
    return true;
}

void FolderScan::scan(const QString& folder)
{
    if (!enterOnce(folder))
        return;
    // Without QDir::Hidden, hidden entries are left out.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries, QDir::SortFlags(QDir::Name | QDir::IgnoreCase));
    for (const QFileInfo& entry : entries) {
        if (entry.isFile()) {
            const QString path = entry.filePath();
            if (hasTextSuffix(path))
                m_found.append(path);
        } else if (!m_onlyRoot && entry.fileName() != QLatin1String(".") &&
                   entry.fileName() != QLatin1String("..")) {
            // Following ".." would climb into the parent, which enterOnce() has not seen and would
            // let through.
            scan(entry.absoluteFilePath());
        }
    }
}
