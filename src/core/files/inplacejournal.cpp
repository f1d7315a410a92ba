#include "inplacejournal.h"

#include "filewriter.h"
#include "privatestorage.h"
#include "recoveryrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

// Written by write() into a new file only the user may read, then waited for until it is on the disk.
bool writeFlushed(const QString& path, const std::function<QString(QFileDevice&)>& write, QString* error)
{
    QFile file;
    if (!PrivateStorage::createFile(path, &file, QIODevice::WriteOnly | QIODevice::Unbuffered, error))
        return false;
    *error = write(file);
    if (!error->isEmpty() || !FileSystemCalls::flushFile(file, error))
        return false;
    file.close();
    if (file.error() == QFileDevice::NoError)
        return true;
    *error = file.errorString();
    return false;
}

std::function<QString(QFileDevice&)> bytesWriter(const QByteArray& bytes)
{
    return [&bytes](QFileDevice& file) { return FileWriter::writeAll(file, bytes); };
}

} // namespace

InPlaceJournal::InPlaceJournal(QString folder) : m_folder(std::move(folder)) {}

// The lock goes with the process's session; records still there (a write whose old content could not be put
// back) stay for the next start.
InPlaceJournal::~InPlaceJournal() = default;

QString InPlaceJournal::sessionOf(const QString& fileName)
{
    static const QRegularExpression name(
        QStringLiteral("^([0-9]+x[0-9a-f]{8})(?:\\.lock|-[0-9]+\\.(?:old|record|record\\.part)|"
                       "-new\\.darvio-[0-9A-Za-z]+\\.tmp)$"));
    return name.match(fileName).captured(1);
}

// The session starts with the first in-place write, so that a process that writes none leaves nothing.
bool InPlaceJournal::openSession(QString* error)
{
    if (m_lock)
        return true;
    if (m_folder.isEmpty()) {
        *error = text("没有可用的文件夹");
        return false;
    }
    if (!PrivateStorage::makeFolder(m_folder, error))
        return false;
    const QString session = QStringLiteral("%1x%2")
                                .arg(QCoreApplication::applicationPid())
                                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString lockName = lockPath(m_folder, session);
    auto lock = std::make_unique<QLockFile>(lockName);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        *error = text("无法创建锁文件 ") + QDir::toNativeSeparators(lockName);
        return false;
    }
    m_lock = std::move(lock);
    m_session = session;
    return true;
}

bool InPlaceJournal::begin(const QString& path, const FileSystemCalls::Identity& identity,
                           const QByteArray& previous, const QByteArray& content, Entry* entry,
                           QString* error)
{
    return keep(RecoveryRecord::of(path, identity, previous, content), bytesWriter(previous), entry, error);
}

bool InPlaceJournal::begin(const QString& path, const FileSystemCalls::Identity& identity, QFileDevice& old,
                           const ContentFacts& previous, const ContentFacts& content, Entry* entry,
                           QString* error)
{
    const auto copy = [&old](QFileDevice& file) { return FileWriter::copyAll(old, file); };
    return keep(RecoveryRecord::of(path, identity, previous, content), copy, entry, error);
}

QString InPlaceJournal::scratchTarget(QString* error)
{
    const QMutexLocker locker(&m_mutex);
    return openSession(error) ? m_folder + QLatin1Char('/') + scratchName(m_session) : QString();
}

bool InPlaceJournal::keep(const RecoveryRecord& record,
                          const std::function<QString(QFileDevice& copy)>& writeCopy, Entry* entry,
                          QString* error)
{
    QString base;
    {
        const QMutexLocker locker(&m_mutex);
        if (!openSession(error))
            return false;
        base = m_folder + QLatin1Char('/') + m_session + QLatin1Char('-') + QString::number(++m_written);
    }
    // The record is named last, once the copy it stands for is whole: a record is never without its copy.
    const QByteArray json = record.toJson();
    if (writeFlushed(copyPath(base), writeCopy, error) &&
        writeFlushed(partPath(base), bytesWriter(json), error) &&
        FileSystemCalls::renameDurably(partPath(base), recordPath(base), error)) {
        entry->base = base;
        return true;
    }
    QFile::remove(partPath(base));
    QFile::remove(copyPath(base));
    return false;
}

// Not waited for: a record left by a power cut meanwhile is found with the file whole, and dropped then.
void InPlaceJournal::end(const Entry& entry)
{
    QFile::remove(recordPath(entry.base));
    QFile::remove(copyPath(entry.base));
}
