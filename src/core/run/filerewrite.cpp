#include "filerewrite.h"

#include "comparingsink.h"
#include "contentoutput.h"
#include "contentrewrite.h"
#include "encodingdetector.h"
#include "filesource.h"
#include "filesystemcalls.h"
#include "filewriter.h"
#include "largefileslots.h"
#include "outputsink.h"
#include "sizelimits.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTextCodec>

#include <algorithm>

namespace {

ReplaceFailure::Kind failureOf(FileText::Error error)
{
    switch (error) {
    case FileText::Error::None:
        break;
    case FileText::Error::NotText:
        return ReplaceFailure::Kind::NotText;
    case FileText::Error::Undecodable:
        return ReplaceFailure::Kind::Undecodable;
    case FileText::Error::Unencodable:
        return ReplaceFailure::Kind::Unencodable;
    case FileText::Error::TooLarge:
        return ReplaceFailure::Kind::TooLarge;
    case FileText::Error::ResultTooLarge:
        return ReplaceFailure::Kind::ResultTooLarge;
    }
    return ReplaceFailure::Kind::None;
}

// A character the target of a conversion lacks is named; any other failure by its kind.
ReplaceFailure failureOf(FileText::Error error, const Unconvertible& unconvertible)
{
    if (error == FileText::Error::Unencodable && unconvertible.isSet())
        return ReplaceFailure::unconvertible(unconvertible.encoding, unconvertible.line, unconvertible.column,
                                             unconvertible.codePoint);
    return {failureOf(error), QString()};
}

bool anyMatch(const QVector<int>& matches)
{
    return std::any_of(matches.cbegin(), matches.cend(), [](int count) { return count > 0; });
}

} // namespace

FileRewrite::FileRewrite(QString filePath, RuleList rules)
    : filePath(std::move(filePath)), rules(std::move(rules))
{
    options.codec = QTextCodec::codecForLocale();
}

FileReport FileRewrite::run() const
{
    FileReport report;
    report.filePath = filePath;
    report.status = FileReport::Status::Rewritten;
    rewriteFile(&report);
    return report;
}

void FileRewrite::fail(FileReport* report, ReplaceFailure::Kind kind, const QString& detail)
{
    report->status = FileReport::Status::Failed;
    report->failure = {kind, detail};
}

void FileRewrite::rewriteFile(FileReport* report) const
{
    using Kind = ReplaceFailure::Kind;
    // Opening a missing file for writing would create it; a listed file that vanished is reported instead.
    // Asked for the link first: for a file that is no link, that one look-up answers the existence too.
    const QFileInfo info(filePath);
    const bool isLink = info.isSymLink();
    if (!info.exists()) {
        qDebug("file_r  Can't open the file!");
        return fail(report, Kind::Missing);
    }
    // A link stays a link: its target gets the new content.
    const QString target = isLink ? info.canonicalFilePath() : filePath;

    QFile file;
    // Read and write access up front, so a protected file fails before any work is done. Only a regular
    // file: a device or a pipe would be replaced by a regular file, or have the worker wait for ever.
    Opened opened;
    if (!open(target, &file, &opened, report)) {
        qDebug("file_r  Can't open the file!");
        return;
    }
    const qint64 size = opened.identity.size;
    report->bytesBefore = size;
    // A large file goes piece by piece, unless it needs the way through the text; a small one whole, unless
    // its result would grow large.
    if (size > options.streamFromBytes) {
        if (rewriteStreamed(file, target, opened, report) == Way::Taken)
            return;
        if (size > SizeLimits::maxFileBytes)
            return fail(report, Kind::TooLarge);
        if (reopen(target, &file, &opened, report))
            rewriteWhole(file, target, opened, SizeLimits::maxFileBytes, report);
        return;
    }
    if (rewriteWhole(file, target, opened, options.streamFromBytes, report) == Way::Taken)
        return;
    // Content that needs the way through the text is held whole after all, up to that way's own limit.
    if (reopen(target, &file, &opened, report) &&
        rewriteStreamed(file, target, opened, report) == Way::TheOther &&
        reopen(target, &file, &opened, report))
        rewriteWhole(file, target, opened, SizeLimits::maxFileBytes, report);
}

// The file once more, where one way gave up after the other had read it: still the same file, or none.
bool FileRewrite::reopen(const QString& target, QFile* file, Opened* opened, FileReport* report) const
{
    file->close();
    const FileSystemCalls::Identity readAs = opened->identity;
    if (!open(target, file, opened, report)) {
        // Gone since the other way read it: another program took it away.
        if (!QFileInfo::exists(target))
            fail(report, ReplaceFailure::Kind::Changed);
        return false;
    }
    if (opened->identity == readAs)
        return true;
    fail(report, ReplaceFailure::Kind::Changed);
    return false;
}

FileRewrite::Way FileRewrite::rewriteWhole(QFile& file, const QString& target, const Opened& opened,
                                           qint64 limit, FileReport* report) const
{
    using Kind = ReplaceFailure::Kind;
    const bool large = largeFileSlots && opened.identity.size > largeFileBytes;
    if (large && !largeFileSlots->acquire()) {
        fail(report, Kind::Stopped); // the run was stopped while this worker waited
        return Way::Taken;
    }
    const auto releaseSlot = qScopeGuard([this, large] {
        if (large)
            largeFileSlots->release();
    });
    // The file may have changed while this worker waited: the version there now is the one rewritten, and
    // the writer looks at its ownership again.
    FileSystemCalls::Identity now = opened.identity;
    QString error;
    if (large && !FileSystemCalls::identityOf(file, &now, &error)) {
        fail(report, Kind::NotRead, error);
        return Way::Taken;
    }
    report->bytesBefore = now.size;
    if (now.size > SizeLimits::maxFileBytes) {
        fail(report, Kind::TooLarge);
        return Way::Taken;
    }
    QByteArray content;
    switch (readWhole(file, now.size, &content)) {
    case ReadOutcome::Read:
        break;
    case ReadOutcome::Failed:
        fail(report, Kind::NotRead, file.errorString());
        return Way::Taken;
    case ReadOutcome::SizeChanged:
        fail(report, sizeStillStated(file, now) ? Kind::SizeMismatch : Kind::Changed);
        return Way::Taken;
    }
    file.close();
    if (afterRead)
        afterRead();

    // The text is built for the log only when the log takes it: this is the hot path.
    const bool logText = QLoggingCategory::defaultCategory()->isDebugEnabled();
    const ContentRewrite::Result result = ContentRewrite::rewrite(content, rules, options, logText, limit);
    if (result.error == FileText::Error::ResultTooLarge && limit < SizeLimits::maxFileBytes)
        return Way::TheOther;
    if (result.hasText)
        qDebug() << "string::" << result.text;
    report->encodingRead = QString::fromLatin1(result.read->name());
    report->matches = result.matches;
    if (result.error != FileText::Error::None) {
        const ReplaceFailure failure = failureOf(result.error, result.unconvertible);
        fail(report, failure.kind,
             result.error == FileText::Error::Undecodable ? encodingThatReads(content) : failure.detail);
        return Way::Taken;
    }
    report->encodingWritten = QString::fromLatin1(result.written->name());
    report->converted = result.converted;
    report->bytesAfter = result.bytes.size();
    report->sameContent = result.bytes == content;
    if (options.dryRun && options.handBackContent) {
        report->oldContent = content;
        report->newContent = result.bytes;
    }
    if (options.onlyMatching && !anyMatch(result.matches) && !result.converted)
        report->status = FileReport::Status::Unchanged;
    else if (!options.dryRun)
        write(target, result.bytes, content, now, large ? nullptr : &opened.ownership, report);
    return Way::Taken;
}

// The new content goes straight into the new file, or in a dry run is compared with the old as it comes:
// never held whole.
FileRewrite::Way FileRewrite::rewriteStreamed(QFile& file, const QString& target, const Opened& opened,
                                              FileReport* report) const
{
    using Kind = ReplaceFailure::Kind;
    const FileSystemCalls::Identity& readAs = opened.identity;
    FileSource source(file, readAs);
    if (progress && readAs.size >= progressFromBytes) {
        const qint64 total = readAs.size;
        source.setProgress([this, total](qint64 done) { progress(filePath, done, total); },
                           std::max<qint64>(total / 100, options.streamPieceBytes));
    }
    StreamRewrite rewrite(rules, options, options.streamPieceBytes);
    StreamRewrite::Result result;
    if (options.dryRun) {
        ComparingSink sink(target);
        result = rewrite.rewrite(source, sink);
        file.close();
        if (result.needsWholeContent)
            return Way::TheOther;
        reportStreamed(result, report);
        report->sameContent = result.isDone() && sink.isSameContent();
    } else {
        bool unchanged = false;
        bool produced = false;
        const FileWriter::Producer produce = [&](ContentOutput& out, ContentFacts* previous) {
            produced = true;
            OutputSink sink(out);
            result = rewrite.rewrite(source, sink);
            file.close();
            if (afterRead)
                afterRead();
            *previous = source.facts();
            report->sameContent = result.isDone() && out.facts().size == previous->size &&
                                  out.facts().checksum == previous->checksum;
            unchanged =
                result.isDone() && options.onlyMatching && !anyMatch(result.matches) && !result.converted;
            return result.isDone() && !unchanged;
        };
        const FileWriter::Outcome outcome =
            FileWriter::replaceStreamed(target, produce, readAs, opened.ownership, keeper);
        if (result.needsWholeContent)
            return Way::TheOther;
        if (produced)
            reportStreamed(result, report);
        else
            file.close(); // the writer found the file changed before anything was read
        if (unchanged)
            report->status = FileReport::Status::Unchanged;
        const ReplaceFailure failure = ReplaceFailure::of(outcome);
        if (failure.isFailure())
            fail(report, failure.kind, failure.detail);
        // Given up for a reason told below; never reported as written.
        else if (outcome.status == FileWriter::Outcome::NotProduced && !unchanged)
            fail(report, Kind::NotRead, source.errorText());
    }
    if (result.sourceFailed) {
        const FileSource::Failure why = source.failure();
        fail(report,
             why == FileSource::Failure::NotRead        ? Kind::NotRead
             : why == FileSource::Failure::SizeMismatch ? Kind::SizeMismatch
                                                        : Kind::Changed,
             source.errorText());
    } else if (result.error != FileText::Error::None) {
        const ReplaceFailure failure = failureOf(result.error, result.unconvertible);
        fail(report, failure.kind, failure.detail);
    } else if (options.dryRun && options.onlyMatching && !anyMatch(result.matches) && !result.converted) {
        report->status = FileReport::Status::Unchanged;
    }
    return Way::Taken;
}

// For a file the encoding named cannot read: the one the file's bytes show, where that reads it; empty where
// none does (or the encoding was found per file, and none read it).
QString FileRewrite::encodingThatReads(const QByteArray& content) const
{
    if (!options.codec)
        return QString();
    QTextCodec* const found = EncodingDetector().codecFor(content);
    const int mark = FileText::byteOrderMark(content).length;
    if (found == options.codec ||
        !EncodingDetector::decodesStrictly(found, content.constData() + mark, content.size() - mark))
        return QString();
    return QString::fromLatin1(found->name());
}

void FileRewrite::reportStreamed(const StreamRewrite::Result& result, FileReport* report) const
{
    report->streamed = true;
    report->encodingRead = QString::fromLatin1(result.read->name());
    report->matches = result.matches;
    if (result.error != FileText::Error::None)
        return;
    report->encodingWritten = QString::fromLatin1(result.written->name());
    report->converted = result.converted;
    report->bytesAfter = result.bytesWritten;
}

bool FileRewrite::open(const QString& target, QFile* file, Opened* opened, FileReport* report)
{
    FileSystemCalls::FileKind kind = FileSystemCalls::FileKind::Regular;
    QString error;
    const int handle =
        FileSystemCalls::openForRewrite(target, &kind, &opened->identity, &opened->ownership, &error);
    if (handle < 0) {
        const ReplaceFailure failure = kind == FileSystemCalls::FileKind::Regular
                                           ? ReplaceFailure{ReplaceFailure::Kind::NotOpened, error}
                                           : ReplaceFailure::notRegular(kind);
        fail(report, failure.kind, failure.detail);
        return false;
    }
    if (file->open(handle, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    FileSystemCalls::closeHandle(handle);
    fail(report, ReplaceFailure::Kind::NotOpened, file->errorString());
    return false;
}

// Whether the file still states the size and times it had when it was opened, although reading it gave
// another size: then no other program changed it; the system makes up its content as it is read (/proc) or
// states a size it does not hold.
bool FileRewrite::sizeStillStated(const QFile& file, const FileSystemCalls::Identity& readAs)
{
    FileSystemCalls::Identity now;
    QString error;
    return FileSystemCalls::identityOf(file, &now, &error) && now == readAs;
}

void FileRewrite::write(const QString& target, const QByteArray& content, const QByteArray& previous,
                        const FileSystemCalls::Identity& readAs, const FileSystemCalls::Ownership* ownership,
                        FileReport* report) const
{
    const FileWriter::Outcome outcome =
        ownership ? FileWriter::replaceContent(target, content, previous, readAs, *ownership, keeper)
                  : FileWriter::replaceContent(target, content, previous, readAs, keeper);
    if (outcome.status == FileWriter::Outcome::NotOpened)
        qDebug("file_w  Can't open the file!");
    const ReplaceFailure failure = ReplaceFailure::of(outcome);
    if (failure.isFailure())
        fail(report, failure.kind, failure.detail);
}

// Exactly the size the file had when it was opened: fewer or more bytes mean another program is writing it.
FileRewrite::ReadOutcome FileRewrite::readWhole(QFile& file, qint64 size, QByteArray* content)
{
    content->resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 read = file.read(content->data() + done, size - done);
        if (read < 0)
            return ReadOutcome::Failed;
        if (read == 0)
            return ReadOutcome::SizeChanged;
        done += read;
    }
    char more;
    const qint64 beyond = file.read(&more, 1);
    if (beyond < 0)
        return ReadOutcome::Failed;
    return beyond == 0 ? ReadOutcome::Read : ReadOutcome::SizeChanged;
}
