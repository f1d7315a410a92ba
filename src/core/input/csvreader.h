#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVector>

// Comma-separated values as spreadsheets save them: records end at line feeds, fields are separated by the
// separator, and a field that starts with a double quote runs to the matching closing quote, holding
// separators, line feeds and doubled quotes ("" for "). A quote inside a field that does not start with one
// is taken as it stands, as spreadsheets read it.
class CsvReader
{
public:
    struct Record
    {
        int line = 0; // where the record starts, counted from 1
        QStringList fields;
    };

    // The text holds no carriage returns (FileText::decode drops them). False for a malformed text, with
    // error and the line it was found on.
    static bool parse(const QString& text, QChar separator, QVector<Record>* records, QString* error,
                      int* errorLine);

    // Whether every field of the record is empty (a blank line, or a spreadsheet row of empty cells).
    static bool isBlank(const Record& record);
};
