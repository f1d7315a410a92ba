/*
 * Builds the message from two lookups: the kind's word is translated first, then put into the
 * translated sentence.
 */
#include "filekindtext.h"

#include <QCoreApplication>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("FileKind", source);
}

// Gives the English source text, which the macro marks but does not translate; text() looks it up
// at run time.
const char* nameOf(FileSystemCalls::FileKind kind)
{
    using FileSystemCalls::FileKind;
    switch (kind) {
    case FileKind::Directory:
        return QT_TRANSLATE_NOOP("FileKind", "folder");
    case FileKind::CharacterDevice:
        return QT_TRANSLATE_NOOP("FileKind", "character device");
    case FileKind::BlockDevice:
        return QT_TRANSLATE_NOOP("FileKind", "block device");
    case FileKind::Pipe:
        return QT_TRANSLATE_NOOP("FileKind", "named pipe");
    case FileKind::Socket:
        return QT_TRANSLATE_NOOP("FileKind", "socket");
    // Both take the general wording below, so even Regular gives "special file".
    case FileKind::Regular:
    case FileKind::Other:
        break;
    }
    return QT_TRANSLATE_NOOP("FileKind", "special file");
}

} // namespace

namespace FileKindText {

QString notRegular(FileSystemCalls::FileKind kind)
{
    return text("not a regular file (%1)").arg(text(nameOf(kind)));
}

} // namespace FileKindText
