#include "filewriter.h"

#include "contentoutput.h"
#include "inplacejournal.h"
#include "oldcontentkeeper.h"
#include "oldfilecloser.h"
#include "replacementfile.h"
#include "solewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <memory>

namespace {

using FileSystemCalls::Identity;
using FileWriter::Outcome;

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

Outcome failed(const QString& detail)
{
    return {Outcome::Failed, detail};
}

Outcome changed()
{
    return {Outcome::Changed, QString()};
}

Outcome notKept(const QString& detail)
{
    return {Outcome::NotKept, detail};
}

bool isStill(const QString& path, const Identity& readAs, QString* error)
{
    Identity now;
    return FileSystemCalls::identityOf(path, &now, error) && now == readAs;
}

QMutex recoveryMutex;
std::shared_ptr<InPlaceJournal> recoveryJournal;

std::shared_ptr<InPlaceJournal> installedJournal()
{
    const QMutexLocker locker(&recoveryMutex);
    return recoveryJournal;
}

bool isStillOpen(const QFile& file, const Identity& readAs)
{
    Identity now;
    QString error;
    return FileSystemCalls::identityOf(file, &now, &error) && now == readAs;
}

// Right before the first byte, once everything kept for the write is kept (which waited for the disk): from
// here on another program's write is seen where the system can tell (SoleWriter), and the last look makes
// sure that none came before, its trace the file's times. A program that holds the file open already could
// write it unseen: then the file is not written.
Outcome beginGuarded(SoleWriter& sole, const QFile& file, const Identity& readAs)
{
    if (sole.guard(file) == SoleWriter::Guard::OpenElsewhere)
        return {Outcome::NotOpened, text("文件正被其他程序打开")};
    if (!isStillOpen(file, readAs))
        return changed();
    return {};
}

// What is written in place goes a block at a time, so that another program's wish to write the file is seen
// within a block of its coming: the old content is then put back, and its write lands on that.
constexpr qint64 blockBytes = 1024 * 1024;

// Whether sole, where given, tells that another program asked to write the file (*wanted).
bool isWanted(const SoleWriter* sole, bool* wanted)
{
    return sole && (*wanted = sole->isWanted());
}

// The content written over the file from its start, and the file cut to its size. Empty on success, else what
// went wrong. With sole, stops at the first block after which another program asked to write the file, with
// *wanted set.
QString overwrite(QFile& file, const QByteArray& content, const SoleWriter* sole = nullptr,
                  bool* wanted = nullptr)
{
    for (qint64 at = 0; at < content.size(); at += blockBytes) {
        const QString error =
            FileWriter::writeAll(file, content.constData() + at, qMin(blockBytes, content.size() - at));
        if (!error.isEmpty())
            return error;
        if (isWanted(sole, wanted))
            return QString();
    }
    if (!file.resize(content.size()))
        return file.errorString();
    isWanted(sole, wanted);
    return QString();
}

// The record goes only once the new content is on the disk. Where that cannot be told, it stays for the next
// start, which finds the file whole and drops it, or puts the old content back.
Outcome written(const QFile& file, const InPlaceJournal* journal, const InPlaceJournal::Entry& entry)
{
    QString error;
    if (!journal)
        return {};
    if (!FileSystemCalls::flushFile(file, &error))
        return failed(text("新内容无法确认写入磁盘，下次启动时检查：") + error);
    InPlaceJournal::end(entry);
    return {};
}

// The old content written back after a failed write; with a journal, on the disk before the record goes.
bool restore(QFile& file, const QByteArray& previous, const InPlaceJournal* journal,
             const InPlaceJournal::Entry& entry)
{
    if (!file.seek(0) || !overwrite(file, previous).isEmpty())
        return false;
    QString error;
    if (journal && FileSystemCalls::flushFile(file, &error))
        InPlaceJournal::end(entry);
    return true;
}

// A file gone since it was read was taken away by another program (on Windows a file deleted while the run
// still read it lingers until then, and cannot be opened).
Outcome notOpened(const QString& path, const QString& error)
{
    if (!QFile::exists(path))
        return changed();
    return {Outcome::NotOpened, error};
}

Outcome writeInPlace(const QString& path, const QByteArray& content, const QByteArray& previous,
                     const Identity& readAs, const FileSystemCalls::Ownership& ownership,
                     OldContentKeeper* keeper)
{
    QFile file;
    QString error;
    if (!SoleWriter::open(path, &file, &error))
        return notOpened(path, error);
    Identity now;
    if (!FileSystemCalls::identityOf(file, &now, &error))
        return failed(text("无法读取文件信息，原内容未变：") + error);
    if (now != readAs)
        return changed();
    int ticket = -1;
    if (keeper && !keeper->prepare(path, readAs, ownership, previous, content,
                                   OldContentKeeper::Moment::InPlaceWrite, &ticket, &error))
        return notKept(error);
    const auto leftAsItWas = [&](const Outcome& outcome) {
        if (keeper)
            keeper->drop(ticket);
        return outcome;
    };
    // Before the first byte: what the next start needs to put the file right should the process die during
    // the write.
    const std::shared_ptr<InPlaceJournal> journal = installedJournal();
    InPlaceJournal::Entry entry;
    if (journal && !journal->begin(path, readAs, previous, content, &entry, &error))
        return leftAsItWas(failed(text("无法保存中断恢复记录，原内容未变：") + error));
    SoleWriter sole;
    const Outcome guarded = beginGuarded(sole, file, readAs);
    if (guarded.status != Outcome::Written) {
        if (journal)
            InPlaceJournal::end(entry);
        return leftAsItWas(guarded);
    }
    bool wanted = false;
    error = overwrite(file, content, &sole, &wanted);
    if (error.isEmpty() && !wanted)
        return written(file, journal.get(), entry);
    // Another program waits to write the file until the old content is back.
    if (restore(file, previous, journal.get(), entry))
        return leftAsItWas(wanted ? changed() : failed(text("无法写入，原内容已恢复：") + error));
    if (wanted)
        error = text("替换期间文件被其他程序修改");
    // What the keeper kept is whole, and with a journal the copy that the next start puts back.
    if (journal)
        return failed(text("无法写入，文件可能不完整，原内容已另存，下次启动时恢复：") + error);
    return failed(text("无法写入，文件可能不完整：") + error);
}

// Where a file written in place gets its new content first: the recovery folder, which no other user may
// read, else the system's temporary folder.
QString scratchTarget()
{
    const std::shared_ptr<InPlaceJournal> journal = installedJournal();
    QString error;
    const QString target = journal ? journal->scratchTarget(&error) : QString();
    return target.isEmpty() ? QDir::tempPath() + QStringLiteral("/darvio-new") : target;
}

// As overwrite, for a content read from its start in blocks.
QString overwriteFrom(QFile& file, QFileDevice& content, qint64 size, const SoleWriter* sole = nullptr,
                      bool* wanted = nullptr)
{
    if (!file.seek(0))
        return file.errorString();
    if (!content.seek(0))
        return content.errorString();
    QByteArray block(int(blockBytes), Qt::Uninitialized);
    for (;;) {
        const qint64 read = content.read(block.data(), block.size());
        if (read < 0)
            return content.errorString();
        if (read == 0)
            break;
        const QString error = FileWriter::writeAll(file, block.constData(), read);
        if (!error.isEmpty())
            return error;
        if (isWanted(sole, wanted))
            return QString();
    }
    if (!file.resize(size))
        return file.errorString();
    isWanted(sole, wanted);
    return QString();
}

// The old content, copied aside before the file is overwritten: in the journal, or where there is none in
// a file of the writer's own that goes with it.
class OldContentAside
{
public:
    bool keep(QFile& file, const QString& path, const Identity& readAs, const ContentFacts& previous,
              const ContentFacts& content, QString* error)
    {
        m_journal = installedJournal();
        if (m_journal) {
            if (!m_journal->begin(path, readAs, file, previous, content, &m_entry, error)) {
                *error = text("无法保存中断恢复记录，原内容未变：") + *error;
                return false;
            }
            m_copy = std::make_unique<QFile>(InPlaceJournal::copyPath(m_entry.base));
            if (m_copy->open(QIODevice::ReadOnly))
                return true;
            *error = m_copy->errorString();
            end();
            return false;
        }
        m_aside = std::make_unique<ReplacementFile>(QDir::tempPath() + QStringLiteral("/darvio-old"));
        if (!m_aside->open()) {
            *error = text("无法创建临时文件，原内容未变");
            return false;
        }
        *error = FileWriter::copyAll(file, m_aside->device());
        return error->isEmpty();
    }
    QFileDevice& copy() { return m_journal ? static_cast<QFileDevice&>(*m_copy) : m_aside->device(); }
    const InPlaceJournal* journal() const { return m_journal.get(); }
    const InPlaceJournal::Entry& entry() const { return m_entry; }
    void end()
    {
        if (m_copy)
            m_copy->close(); // Windows removes no file still open
        if (m_journal)
            InPlaceJournal::end(m_entry);
    }

private:
    std::shared_ptr<InPlaceJournal> m_journal;
    InPlaceJournal::Entry m_entry;
    std::unique_ptr<QFile> m_copy;
    std::unique_ptr<ReplacementFile> m_aside;
};

// As writeInPlace, for a new content made in a file of its own and an old content not held: both are
// copied in blocks.
Outcome writeInPlaceFrom(const QString& path, QFileDevice& newContent, const ContentFacts& previous,
                         const ContentFacts& content, const Identity& readAs,
                         const FileSystemCalls::Ownership& ownership, OldContentKeeper* keeper)
{
    QFile file;
    QString error;
    if (!SoleWriter::open(path, &file, &error))
        return notOpened(path, error);
    if (!isStillOpen(file, readAs))
        return changed();
    int ticket = -1;
    if (keeper && !keeper->prepareFromFile(path, readAs, ownership, previous, content,
                                           OldContentKeeper::Moment::InPlaceWrite, &ticket, &error))
        return notKept(error);
    const auto leftAsItWas = [&](const Outcome& outcome) {
        if (keeper)
            keeper->drop(ticket);
        return outcome;
    };
    OldContentAside aside;
    if (!aside.keep(file, path, readAs, previous, content, &error))
        return leftAsItWas(failed(error));
    SoleWriter sole;
    const Outcome guarded = beginGuarded(sole, file, readAs);
    if (guarded.status != Outcome::Written) {
        aside.end();
        return leftAsItWas(guarded);
    }
    bool wanted = false;
    error = overwriteFrom(file, newContent, content.size, &sole, &wanted);
    if (error.isEmpty() && !wanted) {
        if (!aside.journal())
            return {};
        if (!FileSystemCalls::flushFile(file, &error))
            return failed(text("新内容无法确认写入磁盘，下次启动时检查：") + error);
        aside.end();
        return {};
    }
    QString restoreError = overwriteFrom(file, aside.copy(), previous.size);
    if (restoreError.isEmpty()) {
        if (aside.journal() && FileSystemCalls::flushFile(file, &restoreError))
            aside.end();
        return leftAsItWas(wanted ? changed() : failed(text("无法写入，原内容已恢复：") + error));
    }
    if (wanted)
        error = text("替换期间文件被其他程序修改");
    if (aside.journal())
        return failed(text("无法写入，文件可能不完整，原内容已另存，下次启动时恢复：") + error);
    return failed(text("无法写入，文件可能不完整：") + error);
}

// The file a replacement takes the place of, held until after it, so that the file system frees the old file
// where this lets go of it (OldFileCloser), not within the rename.
class HeldOldFile
{
public:
    explicit HeldOldFile(const QString& path) : m_handle(FileSystemCalls::holdOpen(path)) {}
    ~HeldOldFile()
    {
        if (m_handle >= 0)
            OldFileCloser::instance().close(m_handle);
    }
    HeldOldFile(const HeldOldFile&) = delete;
    HeldOldFile& operator=(const HeldOldFile&) = delete;

private:
    const int m_handle;
};

// What the writer asks of the keeper, for a content held or one read from the file.
struct KeeperCalls
{
    std::function<bool(OldContentKeeper::Moment moment, int* ticket, QString* error)> prepare;
    std::function<bool(int ticket, QString* error)> keep;
};

// The new file, written whole, takes the file's place: the old content kept first, and the last look taken
// that the file is still the one read.
Outcome putInPlace(ReplacementFile& replacement, const QString& path, const Identity& readAs,
                   OldContentKeeper* keeper, const KeeperCalls& calls)
{
    int ticket = -1;
    QString error;
    if (keeper && !calls.prepare(OldContentKeeper::Moment::AtReplacement, &ticket, &error))
        return notKept(error);
    // From here on, a file left with its old content has what was kept of it dropped again.
    const auto leftAsItWas = [&](const Outcome& outcome) {
        if (keeper)
            keeper->drop(ticket);
        return outcome;
    };
    if (!replacement.finish(&error))
        return leftAsItWas(failed(text("无法写入，原内容未变：") + error));
    // Declared before the lock, so let go of after it.
    const HeldOldFile old(path);
    // One file at a time from its naming to its replacement: renames within a folder wait for each other
    // anyway (a file system may start writing the file out during one), and a file that waits for its turn
    // unnamed is gone should the program die meanwhile, where a named one would be left behind.
    static QMutex replacing;
    const QMutexLocker locker(&replacing);
    // The last look before the new content takes the file's place.
    if (!isStill(path, readAs, &error))
        return leftAsItWas(changed());
    // The old file gets its second name only now: that changes its status time, which the look above
    // compares, and it would leave the file linked where it is kept should the look find it changed.
    if (keeper && !calls.keep(ticket, &error))
        return leftAsItWas(notKept(error));
    if (!replacement.replaceTarget(&error)) {
        // Windows' replacement can fail after taking the old file away: then what was kept of it stays, and
        // the new content under its temporary name, where the error says.
        if (replacement.targetLost())
            return failed(text("无法替换原文件：") + error);
        return leftAsItWas(failed(text("无法替换原文件，原内容未变：") + error));
    }
    return {};
}

// The early look, where the caller did not tell what it found: the file is still the one read (else nothing
// need be made), and its ownership.
Outcome stillAsRead(const QString& path, const Identity& readAs, FileSystemCalls::Ownership* ownership)
{
    Identity identity;
    QString error;
    if (!FileSystemCalls::statusOf(path, &identity, ownership, &error))
        return QFile::exists(path) ? failed(text("无法读取文件信息，原内容未变：") + error) : changed();
    if (identity != readAs)
        return changed();
    return {};
}

// For replaceStreamed, once the ownership is known.
Outcome streamInto(const QString& path, const FileWriter::Producer& produce, const Identity& readAs,
                   const FileSystemCalls::Ownership& ownership, bool notWritable, OldContentKeeper* keeper)
{
    QString error;
    bool inPlace = ownership.links > 1 || notWritable;
    auto replacement = std::make_unique<ReplacementFile>(inPlace ? scratchTarget() : path);
    if (!(inPlace ? replacement->open() : replacement->open(ownership))) {
        if (inPlace)
            return failed(text("无法创建临时文件，原内容未变"));
        inPlace = true; // the folder takes no new file
        replacement = std::make_unique<ReplacementFile>(scratchTarget());
        if (!replacement->open())
            return failed(text("无法创建临时文件，原内容未变"));
    }
    ContentOutput out(replacement->device());
    ContentFacts previous;
    if (!produce(out, &previous)) {
        if (out.error().isEmpty())
            return {Outcome::NotProduced, QString()};
        return failed(text("无法写入，原内容未变：") + out.error());
    }
    const ContentFacts content = out.facts();
    // Producing took as long as reading the whole file: another program may have written it meanwhile.
    if (!isStill(path, readAs, &error))
        return changed();
    // As for content held: a new file that cannot be made the old one's equal is copied over the file.
    if (!inPlace && !replacement->takeAttributesOf(ownership, &error))
        inPlace = true;
    if (inPlace)
        return writeInPlaceFrom(path, replacement->device(), previous, content, readAs, ownership, keeper);
    const KeeperCalls calls{
        [&](OldContentKeeper::Moment moment, int* ticket, QString* why) {
            return keeper->prepareFromFile(path, readAs, ownership, previous, content, moment, ticket, why);
        },
        [&](int ticket, QString* why) { return keeper->keepFromFile(ticket, ownership, why); }};
    return putInPlace(*replacement, path, readAs, keeper, calls);
}

} // namespace

namespace FileWriter {

void setRecoveryFolder(const QString& folder)
{
    auto journal = std::make_shared<InPlaceJournal>(folder);
    const QMutexLocker locker(&recoveryMutex);
    recoveryJournal = std::move(journal);
}

void clearRecoveryFolder()
{
    const QMutexLocker locker(&recoveryMutex);
    recoveryJournal.reset();
}

QString writeAll(QFileDevice& file, const QByteArray& content)
{
    return writeAll(file, content.constData(), content.size());
}

// A write the disk cuts short (a full disk, a size limit) sets no error; the write of the rest then fails
// with the system's reason.
QString writeAll(QFileDevice& file, const char* data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const qint64 written = file.write(data + done, size - done);
        if (written < 0)
            return file.errorString();
        if (written == 0)
            return text("只写入了 %1/%2 字节").arg(done).arg(size);
        done += written;
    }
    return QString();
}

QString copyAll(QFileDevice& from, QFileDevice& to)
{
    if (!from.seek(0))
        return from.errorString();
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = from.read(block.data(), block.size());
        if (read < 0)
            return from.errorString();
        if (read == 0)
            return QString();
        const QString error = writeAll(to, block.constData(), read);
        if (!error.isEmpty())
            return error;
    }
}

Outcome replaceContent(const QString& path, const QByteArray& content, const QByteArray& previous,
                       const Identity& readAs, OldContentKeeper* keeper)
{
    FileSystemCalls::Ownership ownership;
    const Outcome found = stillAsRead(path, readAs, &ownership);
    if (found.status != Outcome::Written)
        return found;
    // A file this process may not write is not replaced behind its back through the folder either: the
    // in-place write then reports it as not opened.
    if (ownership.links == 1 && !QFileInfo(path).isWritable())
        return writeInPlace(path, content, previous, readAs, ownership, keeper);
    return replaceContent(path, content, previous, readAs, ownership, keeper);
}

Outcome replaceContent(const QString& path, const QByteArray& content, const QByteArray& previous,
                       const Identity& readAs, const FileSystemCalls::Ownership& ownership,
                       OldContentKeeper* keeper)
{
    QString error;
    if (ownership.links > 1 || ownership.readOnly)
        return writeInPlace(path, content, previous, readAs, ownership, keeper);

    // No flush to the disk before the replacement: waiting for the disk once per file costs more than the
    // whole rewrite. The replacement keeps the file whole whatever happens to the program; against a power
    // cut right after a run, ext4 and btrfs write a file's data before a rename that replaces another file,
    // while other file systems may show the new name with its data not yet written.
    ReplacementFile replacement(path);
    if (!replacement.open(ownership)) // the folder takes no new file
        return writeInPlace(path, content, previous, readAs, ownership, keeper);
    error = replacement.write(content);
    if (!error.isEmpty())
        return failed(text("无法写入，原内容未变：") + error);
    // A new file that cannot be made the old one's equal (another user's file, an attribute this process may
    // not set) would change who owns or may read the file: the file itself is written instead.
    if (!replacement.takeAttributesOf(ownership, &error))
        return writeInPlace(path, content, previous, readAs, ownership, keeper);
    const KeeperCalls calls{
        [&](OldContentKeeper::Moment moment, int* ticket, QString* why) {
            return keeper->prepare(path, readAs, ownership, previous, content, moment, ticket, why);
        },
        [&](int ticket, QString* why) { return keeper->keep(ticket, ownership, previous, why); }};
    return putInPlace(replacement, path, readAs, keeper, calls);
}

Outcome replaceStreamed(const QString& path, const Producer& produce, const Identity& readAs,
                        OldContentKeeper* keeper)
{
    FileSystemCalls::Ownership ownership;
    const Outcome found = stillAsRead(path, readAs, &ownership);
    if (found.status != Outcome::Written)
        return found;
    return streamInto(path, produce, readAs, ownership, ownership.links == 1 && !QFileInfo(path).isWritable(),
                      keeper);
}

Outcome replaceStreamed(const QString& path, const Producer& produce, const Identity& readAs,
                        const FileSystemCalls::Ownership& ownership, OldContentKeeper* keeper)
{
    return streamInto(path, produce, readAs, ownership, ownership.readOnly, keeper);
}

} // namespace FileWriter
