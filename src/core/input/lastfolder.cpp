/*
 * Reads and writes one folder path per key in the settings file, testing on reading whether the
 * stored folder still exists.
 */
#include "lastfolder.h"

#include "settings.h"

#include <QFileInfo>

namespace {

QString group()
{
    return QStringLiteral("folders");
}

} // namespace

LastFolder::LastFolder(const QString& key) : m_key(key) {}

QString LastFolder::folder() const
{
    const QString kept = readSetting(settingsFileName(), group(), m_key);
    return !kept.isEmpty() && QFileInfo(kept).isDir() ? kept : QStringLiteral(".");
}

void LastFolder::remember(const QString& chosen) const
{
    // For /a/b.txt absolutePath() gives /a, whether or not b.txt exists.
    const QFileInfo info(chosen);
    writeSetting(settingsFileName(), group(), m_key,
                 info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}
