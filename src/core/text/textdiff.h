#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// What changed between a text before and after a run, line by line, for a before/after view: lines left as
// they were, lines taken out and lines put in, and within a changed line the characters that differ from the
// line it replaces. Line ends do not count (a carriage return before a line feed is dropped), so a file whose
// only change is its line ends has no changed line.
namespace TextDiff {

struct Line
{
    enum Kind
    {
        Same,
        Removed,
        Added,
        Skipped, // unchanged lines left out between the changes shown: old lines oldNumber to newNumber
    };
    Kind kind = Same;
    QString text;
    int oldNumber = 0;                // from 1; 0 where the line is not in the old text
    int newNumber = 0;                // from 1; 0 where the line is not in the new text
    QVector<QPair<int, int>> changed; // (start, length) of the characters that differ
};

// With context >= 0, only the changed lines and that many lines around each are given, the lines between
// them as one Skipped line; with context < 0, every line.
QVector<Line> compare(const QString& before, const QString& after, int context = -1);

// Whether any line was taken out or put in.
bool hasChanges(const QVector<Line>& lines);

} // namespace TextDiff
