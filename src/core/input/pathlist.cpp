#include "pathlist.h"

#include <QFileInfo>

QString PathList::identityOf(const QString& path, CanonicalFolders* folders)
{
    const QFileInfo file(path);
    QString canonical;
    if (file.isFile() && !file.isSymLink()) {
        // Only links and the folders above can make two spellings meet; a plain file's own name stays as it
        // is.
        const QString folder = file.absolutePath();
        auto known = folders->constFind(folder);
        if (known == folders->constEnd())
            known = folders->insert(folder, QFileInfo(folder).canonicalFilePath());
        if (!known->isEmpty())
            canonical = *known + QLatin1Char('/') + file.fileName();
    }
    if (canonical.isEmpty())
        canonical = file.canonicalFilePath();
#ifdef Q_OS_WIN
    // Windows file systems ignore letter case, and the canonical path keeps the case it was spelt in.
    return canonical.toCaseFolded();
#else
    return canonical;
#endif
}

bool PathList::add(const QString& path)
{
    CanonicalFolders folders;
    return add(path, &folders);
}

int PathList::add(const QStringList& paths)
{
    // Folders are looked up afresh for every call, so a folder link changed in between is never missed.
    CanonicalFolders folders;
    int added = 0;
    for (const QString& path : paths)
        added += add(path, &folders) ? 1 : 0;
    return added;
}

bool PathList::add(const QString& path, CanonicalFolders* folders)
{
    if (m_pathSet.contains(path))
        return false;
    const QString identity = identityOf(path, folders);
    if (!identity.isEmpty() && m_identitySet.contains(identity))
        return false;
    m_paths.append(path);
    m_identities.append(identity);
    m_pathSet.insert(path);
    if (!identity.isEmpty())
        m_identitySet.insert(identity);
    return true;
}

void PathList::removeAt(int index)
{
    if (index < 0 || index >= m_paths.size())
        return;
    m_pathSet.remove(m_paths.takeAt(index));
    const QString identity = m_identities.takeAt(index);
    if (!identity.isEmpty())
        m_identitySet.remove(identity);
}

void PathList::clear()
{
    m_paths.clear();
    m_identities.clear();
    m_pathSet.clear();
    m_identitySet.clear();
}
