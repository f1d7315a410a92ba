#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The window's rule tables to and from files. Import reads what darvio --rules and --grid read (RuleFile):
// rule files as CSV (with or without byte-order mark, UTF-8 or GBK) or tab-separated text, grids as CSV
// whose header names the files. Cells come back as the user types them, a line break as backslash and "n".
// Export writes CSV as spreadsheets open it: UTF-8 with a byte-order mark, CR LF, fields quoted where needed.
class RuleTableFile
{
public:
    // Where a file was refused: the line (0 where the fault is the file's as a whole) and why.
    struct Problem
    {
        int line = 0;
        QString message;
    };

    // One row per rule: keyword, replacement.
    static bool readRules(const QString& path, QVector<QStringList>* rows, Problem* problem);
    // The files the header names (absolute), and one row per keyword: keyword, then one replacement per file.
    static bool readGrid(const QString& path, QStringList* files, QVector<QStringList>* rows,
                         Problem* problem);

    // How a grid file at gridPath names a file in its header: relative to the grid's folder, with "/", where
    // the file is in that folder or below it, as import reads it; else the whole path (which import refuses).
    static QString gridHeaderName(const QString& gridPath, const QString& file);

    static QByteArray csv(const QVector<QStringList>& rows);
    // In one step: a file that cannot be written entirely is left as it was.
    static bool write(const QString& path, const QVector<QStringList>& rows, QString* error);

private:
    static Problem problemOf(const QString& path, const QString& error);
};
