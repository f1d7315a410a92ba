/*
 * Keeps a list of paths in the order added, refusing one that is already there by spelling or by
 * the file it leads to. Two lists hold path and identity at the same index; two sets answer the
 * look-ups.
 */
#include "pathlist.h"

#include <QFileInfo>

QString PathList::identityOf(const QString& path)
{
    // Empty for a file that does not exist, so such paths are compared by spelling only.
    const QString canonical = QFileInfo(path).canonicalFilePath();
#ifdef Q_OS_WIN
    // Windows file systems ignore letter case, and the canonical path keeps the case it was spelt in.
    return canonical.toCaseFolded();
#else
    return canonical;
#endif
}

bool PathList::add(const QString& path)
{
    if (m_pathSet.contains(path))
        return false;
    const QString identity = identityOf(path);
    if (!identity.isEmpty() && m_identitySet.contains(identity))
        return false;
    m_paths.append(path);
    // Appended even when empty, so that removeAt finds both entries at one index.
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
