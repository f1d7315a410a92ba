#pragma once

#include "filewriter.h"

#include <QString>

// Why a file of a replace run was not rewritten: the kind, plus the system's own words where it gave any.
// The texts both front ends show are made here and nowhere else.
struct ReplaceFailure
{
    enum class Kind
    {
        None,
        Missing,        // the file is gone
        NotRegular,     // a folder, device, pipe or socket, not a file to rewrite; detail: kindKey() of which
        SizeMismatch,   // reading it gave other than the size the system states for it, which stayed the same
        NotOpened,      // could not be opened for reading and writing; detail: the system's message
        NotRead,        // detail: the system's message
        NotText,        // NUL bytes and no UTF-16 or UTF-32 byte-order mark
        Undecodable,    // not valid in the encoding used for reading
        Unencodable,    // the text after the rules holds characters the encoding used for writing lacks
        Unconvertible,  // a character the encoding to convert to lacks; detail: which, and where
        NotWritten,     // could not be opened for writing; detail: the system's message
        WriteFailed,    // detail: the whole text, which says whether the old content is whole
        NotStarted,     // no thread could be started for it
        TooLarge,       // more than one buffer holds
        ResultTooLarge, // the rules would make it more than one buffer holds
        Changed,        // another program changed it during the run; its version stays
        Stopped,        // the run was stopped before the file was read
        NotBackedUp,    // its old content could not be kept, so it was not rewritten; detail: why
        // Left out of a folder scan, and so of the run:
        LinkOutside,   // a link that leads out of the folders the user gave
        NameNotText,   // a name not valid in the encoding of file names, which no path can name
        PathTooLong,   // a path longer than the system takes
        FolderNotRead, // a folder that could not be listed; detail: the system's message
        // Undoing a run:
        ChangedSinceRun, // the file no longer holds what the run wrote; it is left as it is
        BackupMissing,   // the run recorded the file, but its old content is not in the run folder
        BackupDamaged,   // the kept content is not what the run recorded
        NotRecorded,     // the run's record of the file cannot be used; detail: why
        LinkOnPath, // a link now stands on the recorded path (detail: where), which undo never writes through
    };
    // What the writer's outcome is as a failure (None for a file written).
    static ReplaceFailure of(const FileWriter::Outcome& outcome);
    // The refusal of what is not a regular file.
    static ReplaceFailure notRegular(FileSystemCalls::FileKind fileKind);
    // The refusal of a conversion to encoding (as shown, e.g. "Big5") for the character codePoint, at line
    // and column from 1.
    static ReplaceFailure unconvertible(const QString& encoding, int line, int column, uint codePoint);

    Kind kind = Kind::None;
    QString detail;

    bool isFailure() const { return kind != Kind::None; }
    // The reason as the user reads it, in the window's language, e.g. "无法打开：Permission denied".
    QString text() const;
    // A stable name for scripts and reports, e.g. "not-opened".
    QString key() const;
};
