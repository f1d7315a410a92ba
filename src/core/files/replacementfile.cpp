#include "replacementfile.h"

#include "filewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

} // namespace

QString ReplacementFile::temporaryPath(const QString& target, const QString& marker)
{
    return temporaryPath(target, marker, FileSystemCalls::nameLimitsOf(QFileInfo(target).absolutePath()));
}

QString ReplacementFile::temporaryPath(const QString& target, const QString& marker,
                                       const FileSystemCalls::NameLimits& limits)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath() + QLatin1Char('/');
    const QString suffix = QStringLiteral(".darvio-") + marker + QStringLiteral(".tmp");
    const QString whole = folder + info.fileName() + suffix;
    const int suffixLength = FileSystemCalls::nativeLength(suffix);
    const int room =
        qMin(limits.name - suffixLength, limits.path - FileSystemCalls::nativeLength(folder) - suffixLength);
    if (FileSystemCalls::nativeLength(info.fileName()) <= room)
        return whole;
    return folder + FileSystemCalls::cutToLength(info.fileName(), room) + suffix;
}

ReplacementFile::ReplacementFile(const QString& target) : m_target(target) {}

ReplacementFile::~ReplacementFile()
{
    if (!m_replaced && !m_targetLost)
        discard();
}

bool ReplacementFile::open()
{
    return open(FileSystemCalls::Ownership());
}

bool ReplacementFile::open(const FileSystemCalls::Ownership& ownership)
{
    const uint mode = ownership.mode == 0 ? 0600 : ownership.mode & 0777;
    m_handle = FileSystemCalls::openUnnamedFile(QFileInfo(m_target).absolutePath(), mode);
    m_unnamed = m_handle >= 0;
    if (m_unnamed)
        return true;
    auto file = std::make_unique<QTemporaryFile>(temporaryPath(m_target, QStringLiteral("XXXXXX")));
    file->setAutoRemove(false);
    if (!file->open())
        return false;
    m_name = file->fileName();
    m_file = std::move(file);
    return true;
}

QString ReplacementFile::write(const QByteArray& content)
{
    if (m_handle < 0)
        return FileWriter::writeAll(*m_file, content);
    QString error;
    FileSystemCalls::writeHandle(m_handle, content.constData(), content.size(), &error);
    return error;
}

QFileDevice& ReplacementFile::device()
{
    if (!m_file) {
        m_file = std::make_unique<QFile>();
        if (m_file->open(m_handle, QIODevice::ReadWrite | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle))
            m_handle = -1; // the QFile's now; where it could not take it, its writes fail and say so
    }
    return *m_file;
}

int ReplacementFile::handle() const
{
    return m_handle >= 0 ? m_handle : m_file->handle();
}

void ReplacementFile::close()
{
    if (m_file)
        m_file->close();
    if (m_handle >= 0)
        FileSystemCalls::closeHandle(m_handle);
    m_handle = -1;
}

// One look at what the new file has decides what it needs: mostly only its attributes are compared.
bool ReplacementFile::takeAttributesOf(const FileSystemCalls::Ownership& ownership, QString* error)
{
    const int handle = this->handle();
    FileSystemCalls::Ownership now;
    if (!FileSystemCalls::ownershipOf(handle, &now, error) ||
        !FileSystemCalls::copyOwner(ownership, now, handle, error))
        return false;
    bool attributesChanged = false;
    if (!FileSystemCalls::copyExtendedAttributes(m_target, handle, &attributesChanged, error))
        return false;
    // A new owner clears setuid and setgid, an ACL sets the mode bits: they are no longer known.
    if (attributesChanged || now.owner != ownership.owner || now.group != ownership.group)
        now.mode = ~0u;
    return FileSystemCalls::copyMode(ownership, now, handle, error);
}

bool ReplacementFile::finish(QString* error)
{
    if (m_unnamed)
        return true; // closed once named: closing it now would delete it
    m_file->close();
    const bool closed = m_file->error() == QFileDevice::NoError;
    if (!closed)
        *error = m_file->errorString();
    // A temporary file's close() keeps its handle, to hold on to the name, until the object goes; Windows
    // neither replaces a file with one still open nor deletes it.
    m_file.reset();
    return closed;
}

QString ReplacementFile::randomMarker()
{
    static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString marker;
    for (int i = 0; i < 6; ++i)
        marker += QLatin1Char(characters[QRandomGenerator::global()->bounded(int(sizeof characters) - 1)]);
    return marker;
}

// The name is first made to fit the longest names a system takes, so that the file system is asked for its
// own limit only where it refuses that one (eCryptfs takes 143 bytes): not once for every file.
bool ReplacementFile::giveName(QString* error)
{
    FileSystemCalls::NameLimits limits;
    bool limitsAsked = false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString marker = randomMarker();
        const QString name = temporaryPath(m_target, marker, limits);
        if (FileSystemCalls::nameUnnamedFile(handle(), name, error)) {
            m_name = name;
            return true;
        }
        if (!limitsAsked) {
            limitsAsked = true;
            limits = FileSystemCalls::nameLimitsOf(QFileInfo(m_target).absolutePath());
            if (temporaryPath(m_target, marker, limits) != name)
                continue; // cut shorter than tried
        }
        if (!QFileInfo::exists(name)) // not a name already taken: the error stands
            return false;
    }
    return false;
}

// An unnamed file gets its name right before it takes the target's place, with nothing in between, so that
// it is hardly ever seen under that name. Unnamed files exist only on local file systems, where closing a
// file whose writes all succeeded reports nothing more.
bool ReplacementFile::replaceTarget(QString* error)
{
    if (m_unnamed && !giveName(error))
        return false;
    m_replaced = FileSystemCalls::replaceFile(m_name, m_target, error);
    close();
    if (!m_replaced && !QFileInfo::exists(m_target) && QFileInfo::exists(m_name)) {
        m_targetLost = true;
        *error += text("；新内容保存在 ") + QDir::toNativeSeparators(m_name);
    }
    return m_replaced;
}

void ReplacementFile::discard()
{
    close();
    m_file.reset(); // closed for good, so that Windows lets the name go
    if (!m_name.isEmpty())
        QFile::remove(m_name);
}
