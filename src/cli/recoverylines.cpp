/*
 * Turns the writes in place that were found cut off at the start into messages on standard error.
 * print() goes through lines(), which passes over what needs no telling and has line() word the
 * rest by what became of the file.
 */
#include "recoverylines.h"

#include "clitext.h"
#include "terminal.h"

#include <QDir>

namespace {

using Kind = InterruptedWrites::Found::Kind;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString line(const InterruptedWrites::Found& found)
{
    const QString cutOff =
        native(found.path) + CliText::text(": an earlier run was stopped while it wrote this file in place");
    // The kinds that break out here end in an empty string, which lines() would add as a message
    // of its own; needsTelling() has to keep them out before.
    switch (found.kind) {
    case Kind::WasNew:
    case Kind::WasOld:
        break;
    case Kind::PutBack:
        return cutOff + CliText::text("; its old content is back");
    case Kind::NotPutBack:
        // arg() applies to the text after the plus alone, so a "%1" within the path in cutOff is
        // not taken for a placeholder.
        return cutOff +
               CliText::text(", and its old content could not be put back (%1); it is tried again at "
                             "the next start")
                   .arg(found.detail);
    case Kind::Changed:
        return cutOff +
               CliText::text(", and the file has changed since: it is left as it is, its old content "
                             "is kept in %1")
                   .arg(native(found.copy));
    case Kind::Missing:
        return cutOff +
               CliText::text(", and the file is gone: its old content is kept in %1").arg(native(found.copy));
    case Kind::Damaged:
        return CliText::text(
                   "a record of a write in place that an earlier run left cut off cannot be used: no "
                   "file was touched; the record and the old content it kept are in %1")
            .arg(native(found.copy));
    // The path is a folder here, not a file that was being written, so cutOff does not fit.
    case Kind::FolderRefused:
        return CliText::text(
                   "%1 is not yours alone (%2): the records of writes in place kept there are not used, "
                   "and files that must be written in place are not written")
            .arg(native(found.path), found.detail);
    }
    return QString();
}

} // namespace

namespace RecoveryLines {

QStringList lines(const QVector<InterruptedWrites::Found>& found)
{
    QStringList result;
    for (const InterruptedWrites::Found& one : found) {
        if (one.needsTelling())
            result << line(one);
    }
    return result;
}

void print(const QVector<InterruptedWrites::Found>& found)
{
    for (const QString& message : lines(found))
        printError(message);
}

} // namespace RecoveryLines
