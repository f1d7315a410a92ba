#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The text of a rule or grid file, read piece by piece in memory that does not grow with the file: each piece
// is whole lines (the last one may lack its line feed), decoded, without carriage returns. The encoding is
// RuleFile's: the byte-order mark's (UTF-8, UTF-16, UTF-32), else UTF-8 where every byte is valid UTF-8,
// else GBK.
//
// Only a regular file is read (also at the end of a link), opened without ever waiting: a named pipe with
// no writer, a terminal or a device never holds the reader up. Nor is a file of more than maxBytes read.
class RuleFileText
{
public:
    // Rule files hold dozens to thousands of rules: a thousand of a line each take tens of kilobytes, ten
    // thousand with a paragraph of 300 bytes each some 3 MB. A larger file is no list of rules that a
    // person keeps, and its rules would take memory several times its size, on every run.
    static constexpr qint64 maxBytes = qint64(8) * 1024 * 1024;

    // Takes the next piece; false stops the reading.
    using Take = std::function<bool(const QString& piece)>;

    // False with a message (without the path) where the file is refused or cannot be read or decoded, or
    // with an empty one where take stopped the reading.
    static bool read(const QString& path, const Take& take, QString* error);
};
