#pragma once

#include <QStringList>

// Spreadsheets often carry a first row of column titles ("关键字,替换内容", "keyword,replacement"). A rule
// file read as it is would make that row the first rule, replacing the word "关键字" in every file. This
// tells such a row by its words, so that the window can ask before importing it; it never drops a row by
// itself.
class RuleHeaderRow
{
public:
    // Whether the first cell is a usual title of the keyword column and the second one of the replacement
    // column (letter case, spaces around the words and a colon after them do not count).
    static bool looksLikeHeader(const QStringList& row);

private:
    static QString plain(const QString& cell);
};
