/*
 * Reads and writes single values in an INI file through a QSettings object that lives for one
 * call.
 */
#include "settings.h"

#include <QSettings>

QString readSetting(const QString& fileName, const QString& group, const QString& key)
{
    const QSettings settings(fileName, QSettings::IniFormat);
    return settings.value(group + QLatin1Char('/') + key).toString();
}

void writeSetting(const QString& fileName, const QString& group, const QString& key, const QString& value)
{
    QSettings settings(fileName, QSettings::IniFormat);
    settings.beginGroup(group);
    // The value reaches the file at the latest when settings is destroyed at the end of this
    // function.
    settings.setValue(key, value);
    settings.endGroup();
}

int readIntSetting(const QString& fileName, const QString& group, const QString& key)
{
    return readSetting(fileName, group, key).toInt();
}
