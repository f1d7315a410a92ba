#include "pathlist.h"

#include "filesystemcalls.h"

#include <QFileInfo>

QString PathList::canonicalOf(const QString& path, CanonicalFolders* folders)
{
    const QFileInfo file(path);
    QString canonical;
    // Asked for the link first: for a path that is no link, that one look-up answers the rest too.
    if (!file.isSymLink() && file.isFile()) {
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

// Hard links share no path, only the file they name.
QString PathList::fileKeyOf(const QString& path)
{
    FileSystemCalls::Identity identity;
    QString error;
    if (!FileSystemCalls::identityOf(path, &identity, &error))
        return QString();
    return QString::number(identity.device) + QLatin1Char(':') + QString::number(identity.node);
}

bool PathList::add(const QString& path, QVector<Duplicate>* duplicates)
{
    CanonicalFolders folders;
    return add(path, &folders, duplicates);
}

int PathList::add(const QStringList& paths, QVector<Duplicate>* duplicates)
{
    // Folders are looked up afresh for every call, so a folder link changed in between is never missed.
    CanonicalFolders folders;
    int added = 0;
    for (const QString& path : paths)
        added += add(path, &folders, duplicates) ? 1 : 0;
    return added;
}

QString PathList::listedAs(const QString& path, const Keys& keys) const
{
    if (m_pathSet.contains(path))
        return path;
    if (!keys.canonical.isEmpty() && m_byCanonical.contains(keys.canonical))
        return m_byCanonical.value(keys.canonical);
    if (!keys.file.isEmpty() && m_byFile.contains(keys.file))
        return m_byFile.value(keys.file);
    return QString();
}

bool PathList::add(const QString& path, CanonicalFolders* folders, QVector<Duplicate>* duplicates)
{
    Keys keys;
    if (!m_pathSet.contains(path))
        keys = {canonicalOf(path, folders), fileKeyOf(path)};
    const QString entry = listedAs(path, keys);
    if (!entry.isEmpty()) {
        if (duplicates)
            duplicates->append({path, entry});
        return false;
    }
    m_paths.append(path);
    m_keys.append(keys);
    m_pathSet.insert(path);
    if (!keys.canonical.isEmpty())
        m_byCanonical.insert(keys.canonical, path);
    if (!keys.file.isEmpty())
        m_byFile.insert(keys.file, path);
    return true;
}

void PathList::removeAt(int index)
{
    if (index < 0 || index >= m_paths.size())
        return;
    m_pathSet.remove(m_paths.takeAt(index));
    const Keys keys = m_keys.takeAt(index);
    if (!keys.canonical.isEmpty())
        m_byCanonical.remove(keys.canonical);
    if (!keys.file.isEmpty())
        m_byFile.remove(keys.file);
}

void PathList::clear()
{
    m_paths.clear();
    m_keys.clear();
    m_pathSet.clear();
    m_byCanonical.clear();
    m_byFile.clear();
}
