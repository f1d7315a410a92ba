#pragma once

#include "filesystemcalls.h"

#include <QString>

// What a path leads to where that is not a regular file, in words for a message about a file the program
// only reads or writes whole (a rule file, a report): "not a regular file (named pipe)". English, marked for
// translation under "FileKind". The reasons given for the files of a run are ReplaceFailure's.
namespace FileKindText {

QString notRegular(FileSystemCalls::FileKind kind);

} // namespace FileKindText
