#pragma once

#include <QByteArray>
#include <QString>

// Puts new content into an existing file so that a failure at any point leaves the old content whole:
// the content goes to a temporary file in the same folder, which gets the file's permission bits and then
// takes the file's place in one step (without waiting for the disk first; see filewriter.cpp). Where the
// folder allows no temporary file, and for a file with several hard links (which must all see the new
// content), the file is overwritten in place; should that fail part-way, the old content is written back.
namespace FileWriter {

struct Outcome
{
    enum Status
    {
        Written,
        NotOpened, // the file could not be opened for writing; it is unchanged
        Failed,    // writing failed; detail says whether the old content is whole
    };
    Status status = Written;
    QString detail;
};

// path names the file itself, not a symbolic link to it. previous is the file's current content.
Outcome replaceContent(const QString& path, const QByteArray& content, const QByteArray& previous);

} // namespace FileWriter
