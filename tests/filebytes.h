#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>

// A file's bytes as the tests see them; an unreadable file reads as a marker no test expects.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A second name for a file (std::filesystem makes hard links on both systems).
inline bool makeHardLink(const QString& existing, const QString& link)
{
    std::error_code code;
    std::filesystem::create_hard_link(std::filesystem::u8path(existing.toStdString()),
                                      std::filesystem::u8path(link.toStdString()), code);
    return !code;
}
