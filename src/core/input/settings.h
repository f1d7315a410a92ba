#pragma once

#include <QString>

// The program's few remembered choices live in a small INI file (dvoCf in the working directory).
// Every call opens and closes the file, so two instances sharing a folder never hold stale values.

inline const QString settingsFileName()
{
    return QStringLiteral("dvoCf");
}

QString readSetting(const QString& fileName, const QString& group, const QString& key);
void writeSetting(const QString& fileName, const QString& group, const QString& key, const QString& value);

// Decimal text to int; empty or non-numeric text reads as 0.
int readIntSetting(const QString& fileName, const QString& group, const QString& key);
