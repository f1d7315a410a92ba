#include "folderscan.h"

#include <QDir>
#include <QFileInfo>

FolderScan::FolderScan(bool onlyRoot, const QStringList& patterns) : m_onlyRoot(onlyRoot)
{
    for (const QString& pattern : patterns)
        m_patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)));
}

QStringList FolderScan::textFiles(const QString& folder, bool onlyRoot)
{
    return matchingFiles(folder, onlyRoot, QStringList());
}

QStringList FolderScan::matchingFiles(const QString& folder, bool onlyRoot, const QStringList& patterns)
{
    FolderScan scanner(onlyRoot, patterns);
    scanner.scan(folder);
    return scanner.m_found;
}

bool FolderScan::wanted(const QFileInfo& file) const
{
    if (m_patterns.isEmpty())
        return hasTextSuffix(file.filePath());
    for (const QRegularExpression& pattern : m_patterns) {
        if (pattern.match(file.fileName()).hasMatch())
            return true;
    }
    return false;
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
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries, QDir::SortFlags(QDir::Name | QDir::IgnoreCase));
    for (const QFileInfo& entry : entries) {
        if (entry.isFile()) {
            if (wanted(entry))
                m_found.append(entry.filePath());
        } else if (!m_onlyRoot && entry.fileName() != QLatin1String(".") &&
                   entry.fileName() != QLatin1String("..")) {
            scan(entry.absoluteFilePath());
        }
    }
}
