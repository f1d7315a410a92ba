#include "interruptedwrites.h"

#include "contentfacts.h"
#include "filesystemcalls.h"
#include "filewriter.h"
#include "inplacejournal.h"
#include "privatestorage.h"
#include "recoveryrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QStandardPaths>

#include <algorithm>

namespace {

using Found = InterruptedWrites::Found;
using Kind = InterruptedWrites::Found::Kind;

bool readWhole(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    if (file.error() == QFileDevice::NoError)
        return true;
    *error = file.errorString();
    return false;
}

Found with(Found found, Kind kind, const QString& detail = QString())
{
    found.kind = kind;
    found.detail = detail;
    return found;
}

// What must stay for the user goes to the folder's "kept" subfolder, which no start empties; its name starts
// with the record's, so that two never meet, and is cut short at its end where the file system would take
// no name that long (a file's own name may be as long as it takes).
QString keptPath(const QString& base, const QString& name)
{
    const QFileInfo info(base);
    const QString folder = info.absolutePath() + QStringLiteral("/kept/");
    const FileSystemCalls::NameLimits limits = FileSystemCalls::nameLimitsOf(info.absolutePath());
    const int room = qMin(limits.name, limits.path - FileSystemCalls::nativeLength(folder));
    return folder + FileSystemCalls::cutToLength(info.fileName() + name, room);
}

bool moveToKept(const QString& from, const QString& to)
{
    const QString kept = QFileInfo(to).absolutePath();
    QString error;
    return (FileSystemCalls::makePrivateFolder(kept, &error) || QFileInfo(kept).isDir()) &&
           QFile::rename(from, to);
}

// The record cannot be used: it and its copy are kept as they are, side by side, and no file is touched.
Found setAsideDamaged(const QString& base, Found found)
{
    found.kind = Kind::Damaged;
    const bool moved =
        moveToKept(InPlaceJournal::recordPath(base), keptPath(base, QStringLiteral(".record"))) &&
        (!QFile::exists(InPlaceJournal::copyPath(base)) ||
         moveToKept(InPlaceJournal::copyPath(base), keptPath(base, QStringLiteral(".old"))));
    found.copy = QFileInfo(moved ? keptPath(base, QString()) : base).absolutePath();
    return found;
}

// The file is left as it is; its old content stays for the user, under the file's name.
Found setAside(const QString& base, const Found& found)
{
    if (!QFile::exists(InPlaceJournal::copyPath(base)))
        return setAsideDamaged(base, found);
    Found kept = found;
    const QString copy = keptPath(base, QLatin1Char(' ') + QFileInfo(found.path).fileName());
    if (!moveToKept(InPlaceJournal::copyPath(base), copy)) {
        kept.copy = InPlaceJournal::copyPath(base); // told again at the next start
        return kept;
    }
    kept.copy = copy;
    QFile::remove(InPlaceJournal::recordPath(base));
    return kept;
}

Found done(const QString& base, const Found& found, Kind kind)
{
    InPlaceJournal::end({base});
    return with(found, kind);
}

// The copy's content written over the file, in blocks: the file may be larger than memory.
bool putBack(QFile& file, QFile& copy, QString* error)
{
    if (!file.seek(0)) {
        *error = file.errorString();
        return false;
    }
    *error = FileWriter::copyAll(copy, file);
    if (error->isEmpty() && !file.resize(copy.size()))
        *error = file.errorString();
    return error->isEmpty() && FileSystemCalls::flushFile(file, error);
}

// Everything but the record's file name is checked before a byte is written: the same file (device and
// inode), and a content that a cut-off write of this record leaves.
Found resolveWrite(const QString& base)
{
    Found found;
    RecoveryRecord record;
    QByteArray json;
    if (!readWhole(InPlaceJournal::recordPath(base), &json, &found.detail) ||
        !RecoveryRecord::fromJson(json, &record))
        return setAsideDamaged(base, found);
    found.path = record.path;

    FileSystemCalls::Identity now;
    QString error;
    if (!FileSystemCalls::identityOf(record.path, &now, &error)) {
        if (QFileInfo::exists(record.path))
            return with(found, Kind::NotPutBack, error);
        return setAside(base, with(found, Kind::Missing));
    }
    if (!record.isFile(now) || now.size > std::max(record.oldSize, record.newSize))
        return setAside(base, with(found, Kind::Changed));
    QFile file(record.path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return with(found, Kind::NotPutBack, file.errorString());
    if (!FileSystemCalls::identityOf(file, &now, &error))
        return with(found, Kind::NotPutBack, error);
    if (!record.isFile(now))
        return setAside(base, with(found, Kind::Changed));
    // Read in blocks, never whole: the file and its copy may be larger than memory.
    ContentFacts content;
    if (!ContentFacts::ofDevice(file, &content, &error))
        return with(found, Kind::NotPutBack, error);

    if (record.holdsNew(content))
        return done(base, found, Kind::WasNew);
    if (record.holdsOld(content))
        return done(base, found, Kind::WasOld);
    QFile copy(InPlaceJournal::copyPath(base));
    ContentFacts previous;
    if (!copy.open(QIODevice::ReadOnly))
        return setAsideDamaged(base, with(found, Kind::Damaged, copy.errorString()));
    if (!ContentFacts::ofDevice(copy, &previous, &error) || !record.holdsOld(previous)) {
        copy.close();
        return setAsideDamaged(base, with(found, Kind::Damaged, error));
    }
    if (!record.isCutOff(file, copy)) {
        copy.close();
        return setAside(base, with(found, Kind::Changed));
    }
    if (!putBack(file, copy, &error))
        return with(found, Kind::NotPutBack, error);
    copy.close();
    return done(base, found, Kind::PutBack);
}

// Of a session whose process is gone: every record, then what a write cut off before its record was named
// left behind.
QVector<Found> resolveSession(const QString& folder, const QStringList& names)
{
    QVector<Found> found;
    const QString recordEnding = QStringLiteral(".record");
    for (const QString& name : names) {
        if (name.endsWith(recordEnding))
            found << resolveWrite(folder + QLatin1Char('/') + name.chopped(recordEnding.size()));
    }
    const QString copyEnding = QStringLiteral(".old");
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (name.endsWith(QStringLiteral(".record.part")) || name.endsWith(QStringLiteral(".tmp")) ||
            (name.endsWith(copyEnding) &&
             !QFile::exists(InPlaceJournal::recordPath(path.chopped(copyEnding.size())))))
            QFile::remove(path);
    }
    return found;
}

} // namespace

namespace InterruptedWrites {

QString standardFolder()
{
    // Another folder where the user (or a test, each its own) names one.
    const QString chosen = qEnvironmentVariable("DARVIO_RECOVERY_DIR");
    if (!chosen.isEmpty())
        return QFileInfo(chosen).absoluteFilePath();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/darvio/recovery");
}

QVector<Found> resolve(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return {};
    QString error;
    if (!PrivateStorage::claimFolder(folder, &error))
        return {{Kind::FolderRefused, folder, QString(), error}};
    QMap<QString, QStringList> sessions;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString session = InPlaceJournal::sessionOf(name);
        if (!session.isEmpty())
            sessions[session] << name;
    }
    QVector<Found> found;
    for (auto session = sessions.cbegin(); session != sessions.cend(); ++session) {
        QLockFile lock(InPlaceJournal::lockPath(folder, session.key()));
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) // else its process still runs, and its records are its own
            found << resolveSession(folder, session.value());
    }
    return found;
}

} // namespace InterruptedWrites
