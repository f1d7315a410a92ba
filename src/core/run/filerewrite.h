#pragma once

#include "filereport.h"
#include "filesystemcalls.h"
#include "rewriteoptions.h"
#include "rule.h"
#include "streamrewrite.h"

#include <QString>

#include <functional>

class QFile;
class LargeFileSlots;
class OldContentKeeper;
class QTextCodec;

// Rewrites one file on the thread that calls run(): reads it whole (or, a large one, piece by piece: see
// RewriteOptions::streamFromBytes), applies the rules in order, writes the result back in the encoding it was
// given (by default the one in force when it was created) and in the form its options ask for, and returns
// what was done: the new content in place (or the file left alone on purpose), or a failure with a short
// reason, the file then left as it was (the one exception, an interrupted in-place write that could not even
// put the old content back, says so).
// A file that another program changes between the read and the replacement keeps that program's version.
// Only regular files are rewritten: a folder, a device, a pipe or a socket (also at the end of a link) is
// refused without being waited for, and so is a file whose content does not match the size the system states
// for it (such as those of /proc).
class FileRewrite
{
public:
    // To be created on the thread that sets the encoding, so a later change of it cannot split one run
    // between two encodings.
    FileRewrite(QString filePath, RuleList rules);

    void setCodec(QTextCodec* textCodec) { options.codec = textCodec; }
    void setOptions(const RewriteOptions& rewriteOptions) { options = rewriteOptions; }
    // Keeps the old content of the file before it is replaced; null (the default): nothing is kept.
    void setOldContentKeeper(OldContentKeeper* oldContentKeeper) { keeper = oldContentKeeper; }
    // Files larger than largeFrom bytes are read only while this rewrite holds one of the slots, so that a
    // run keeps only as many large files in memory at once as it has slots.
    void setLargeFileSlots(LargeFileSlots* pool, qint64 largeFrom)
    {
        largeFileSlots = pool;
        largeFileBytes = largeFrom;
    }
    // A file of at least fromBytes that is read piece by piece tells how far the reading is, in steps of a
    // hundredth of it (at least a piece), on the thread that runs the rewrite; smaller files cost nothing.
    using Progress = std::function<void(const QString& path, qint64 done, qint64 total)>;
    void setProgress(Progress tell, qint64 fromBytes)
    {
        progress = std::move(tell);
        progressFromBytes = fromBytes;
    }
    // Runs right after the file was read, before anything is written: lets tests act as another program
    // would in that moment.
    void setAfterReadHook(std::function<void()> hook) { afterRead = std::move(hook); }

    const QString& path() const { return filePath; }
    FileReport run() const;

private:
    enum class ReadOutcome
    {
        Read,
        Failed,
        SizeChanged,
    };

    // Whether the other way is to be taken: a result too large to hold (for rewriteWhole), or content that
    // needs the way through the text (for rewriteStreamed).
    enum class Way
    {
        Taken,
        TheOther,
    };

    // What the open found, which the writer then need not ask again.
    struct Opened
    {
        FileSystemCalls::Identity identity;
        FileSystemCalls::Ownership ownership;
    };

    void rewriteFile(FileReport* report) const;
    Way rewriteWhole(QFile& file, const QString& target, const Opened& opened, qint64 limit,
                     FileReport* report) const;
    Way rewriteStreamed(QFile& file, const QString& target, const Opened& opened, FileReport* report) const;
    QString encodingThatReads(const QByteArray& content) const;
    void reportStreamed(const StreamRewrite::Result& result, FileReport* report) const;
    bool reopen(const QString& target, QFile* file, Opened* opened, FileReport* report) const;
    void write(const QString& target, const QByteArray& content, const QByteArray& previous,
               const FileSystemCalls::Identity& readAs, const FileSystemCalls::Ownership* ownership,
               FileReport* report) const;
    static bool open(const QString& target, QFile* file, Opened* opened, FileReport* report);
    static ReadOutcome readWhole(QFile& file, qint64 size, QByteArray* content);
    static bool sizeStillStated(const QFile& file, const FileSystemCalls::Identity& readAs);
    static void fail(FileReport* report, ReplaceFailure::Kind kind, const QString& detail = QString());

    QString filePath;
    RuleList rules;
    RewriteOptions options;
    OldContentKeeper* keeper = nullptr;
    LargeFileSlots* largeFileSlots = nullptr;
    qint64 largeFileBytes = 0;
    std::function<void()> afterRead;
    Progress progress;
    qint64 progressFromBytes = 0;
};
