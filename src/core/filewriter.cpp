#include "filewriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QTemporaryFile>
#include <QVector>

#include <filesystem>
#include <system_error>

namespace {

using FileWriter::Outcome;

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

std::filesystem::path fileSystemPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Qt has no call for the link count; the standard library has one on every platform.
bool hasSeveralNames(const QString& path)
{
    std::error_code code;
    const std::uintmax_t names = std::filesystem::hard_link_count(fileSystemPath(path), code);
    return !code && names > 1;
}

// The file's own permission bits, in one look-up (Qt's answer also says what this process may do, which
// costs a system call for each right). Empty on success, else why they could not be read.
QString readMode(const QString& path, QFileDevice::Permissions* permissions)
{
    using std::filesystem::perms;
    static const QVector<QPair<perms, QFileDevice::Permission>> bits{
        {perms::owner_read, QFileDevice::ReadOwner},   {perms::owner_write, QFileDevice::WriteOwner},
        {perms::owner_exec, QFileDevice::ExeOwner},    {perms::group_read, QFileDevice::ReadGroup},
        {perms::group_write, QFileDevice::WriteGroup}, {perms::group_exec, QFileDevice::ExeGroup},
        {perms::others_read, QFileDevice::ReadOther},  {perms::others_write, QFileDevice::WriteOther},
        {perms::others_exec, QFileDevice::ExeOther},
    };
    std::error_code code;
    const perms mode = std::filesystem::status(fileSystemPath(path), code).permissions();
    if (code)
        return QString::fromLocal8Bit(code.message().c_str());
    *permissions = {};
    for (const auto& bit : bits) {
        if ((mode & bit.first) != perms::none)
            *permissions |= bit.second;
    }
    return QString();
}

// Empty on success, else what went wrong. A write cut short (a full disk, a size limit) sets no error on the
// device, whose message then says nothing useful.
QString writeAll(QFileDevice& file, const QByteArray& content)
{
    const qint64 written = file.write(content);
    if (written == content.size())
        return QString();
    if (written < 0)
        return file.errorString();
    return text("只写入了 %1/%2 字节").arg(written).arg(content.size());
}

Outcome failed(const QString& detail)
{
    return {Outcome::Failed, detail};
}

Outcome writeInPlace(const QString& path, const QByteArray& content, const QByteArray& previous)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return {Outcome::NotOpened, file.errorString()};
    QString error = writeAll(file, content);
    if (error.isEmpty() && file.resize(content.size()))
        return {};
    if (error.isEmpty())
        error = file.errorString();
    const bool restored = file.seek(0) && writeAll(file, previous).isEmpty() && file.resize(previous.size());
    return failed(restored ? text("无法写入，原内容已恢复: ") + error
                           : text("无法写入，文件可能不完整: ") + error);
}

// The new content in a file of its own beside the original, complete and closed, with the original's
// permission bits. Empty on success, else the reason; the temporary file is gone then.
QString writeTemporary(QTemporaryFile& file, const QByteArray& content, QFileDevice::Permissions mode)
{
    QString error = writeAll(file, content);
    // Set before the file takes the original's place, so the name never shows other permissions.
    if (error.isEmpty() && !file.setPermissions(mode))
        error = text("无法设置权限，原内容未变: ") + file.errorString();
    else if (!error.isEmpty())
        error = text("无法写入，原内容未变: ") + error;
    if (error.isEmpty()) {
        // Closing is where a delayed write error (a full disk on a network share) shows.
        file.close();
        if (file.error() != QFileDevice::NoError)
            error = text("无法写入，原内容未变: ") + file.errorString();
    }
    if (!error.isEmpty())
        file.remove();
    return error;
}

} // namespace

namespace FileWriter {

Outcome replaceContent(const QString& path, const QByteArray& content, const QByteArray& previous)
{
    // A file this process may not write is not replaced behind its back through the folder either: the
    // in-place write then reports it as not opened.
    if (hasSeveralNames(path) || !QFileInfo(path).isWritable())
        return writeInPlace(path, content, previous);

    QFileDevice::Permissions mode;
    const QString modeError = readMode(path, &mode);
    if (!modeError.isEmpty())
        return failed(text("无法读取权限，原内容未变: ") + modeError);
    // No flush to the disk before the rename: waiting for the disk once per file costs more than the whole
    // rewrite. The rename keeps the file whole whatever happens to the program; against a power cut right
    // after a run, ext4 and btrfs write a file's data before a rename that replaces another file, while other
    // file systems may show the new name with its data not yet written.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open())
        return writeInPlace(path, content, previous); // the folder takes no temporary file
    const QString temporary = file.fileName();
    const QString error = writeTemporary(file, content, mode);
    if (!error.isEmpty())
        return failed(error);

    std::error_code code;
    std::filesystem::rename(fileSystemPath(temporary), fileSystemPath(path), code);
    if (code) {
        QFile::remove(temporary);
        return failed(text("无法替换原文件，原内容未变: ") + QString::fromLocal8Bit(code.message().c_str()));
    }
    return {};
}

} // namespace FileWriter
