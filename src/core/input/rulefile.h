#pragma once

#include "csvreader.h"
#include "rule.h"
#include "rulegrid.h"

#include <QString>
#include <QStringList>

// Rules kept in files. A rule file holds one rule per line: keyword, then replacement, as tab-separated
// text, or as CSV when its name ends in ".csv". A grid file is CSV: a header row whose first cell is ignored
// and whose other cells name one file each, then one row per keyword with that file's replacement in the
// file's column. Files are read in UTF-8 (with or without byte-order mark), UTF-16 with a byte-order mark,
// or else GBK; typed line breaks (backslash and "n") are converted; blank lines are passed over.
//
// Every failure comes with a message that names the file and, where there is one, the line. A file is read
// as it streams in (RuleFileText), never held whole: what it costs is its rules. Only a regular file of at
// most RuleFileText::maxBytes is read, and one that is not is refused at once, never waited on.
class RuleFile
{
public:
    static bool readRules(const QString& path, RuleList* rules, QString* error);

    // The files named in the header are returned as absolute paths; each name is taken relative to the grid
    // file's folder and must stay within it (no absolute path, no ".." above it). No file may be named twice
    // (also through another spelling or a link).
    static bool readGrid(const QString& path, QStringList* files, RuleGrid* grid, QString* error);

private:
    static bool readRecords(const QString& path, bool csv, const CsvReader::Take& take, QString* error);
    static bool readHeader(const QString& path, const CsvReader::Record& header, QStringList* files,
                           int* columns, QString* error);
};
