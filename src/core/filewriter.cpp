#include "filewriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

using FileWriter::Outcome;

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

// Qt has no call for the link count. Elsewhere than on Unix every file counts as having one name.
bool hasSeveralNames(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && status.st_nlink > 1;
#else
    Q_UNUSED(path)
    return false;
#endif
}

// The file's own mode. The "User" flags describe what this process may do, not the file: passed back
// they would add the writer's rights to the owner's.
QFileDevice::Permissions modeOf(const QString& path)
{
    return QFile::permissions(path) &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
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

} // namespace

namespace FileWriter {

Outcome replaceContent(const QString& path, const QByteArray& content, const QByteArray& previous)
{
    if (hasSeveralNames(path))
        return writeInPlace(path, content, previous);

    const QFileDevice::Permissions mode = modeOf(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return writeInPlace(path, content, previous); // the folder takes no temporary file
    const QString error = writeAll(file, content);
    if (!error.isEmpty()) {
        file.cancelWriting();
        return failed(text("无法写入，原内容未变: ") + error);
    }
    // Set on the new file before it takes the old one's place, so the name never shows other permissions.
    if (!file.setPermissions(mode)) {
        const QString permissionError = file.errorString();
        file.cancelWriting();
        return failed(text("无法设置权限，原内容未变: ") + permissionError);
    }
    // QSaveFile's own message after a failed commit may be just "Unknown error": the reason names the step.
    if (!file.commit())
        return failed(text("无法替换原文件，原内容未变: ") + file.errorString());
    return {};
}

} // namespace FileWriter
