#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Comma-separated values as spreadsheets save them: records end at line feeds, fields are separated by the
// separator, and a field that starts with a double quote runs to the matching closing quote, holding
// separators, line feeds and doubled quotes ("" for "). A quote inside a field that does not start with one
// is taken as it stands, as spreadsheets read it.
//
// The text comes in pieces that may end anywhere, even between the two quotes of a doubled one, and each
// record is handed on as soon as it ends: what is held is the record being read, never the whole text.
class CsvReader
{
public:
    struct Record
    {
        int line = 0; // where the record starts, counted from 1
        QStringList fields;
    };
    // Takes one record; false stops the reading.
    using Take = std::function<bool(const Record& record)>;

    // Tab-separated text as rule files hold it has no quoting: a separator always separates, and every other
    // character, a quote too, is text.
    enum class Quoting
    {
        Quotes,
        None,
    };

    explicit CsvReader(QChar separator, Quoting quoting = Quoting::Quotes);

    // The next piece of the text, which holds no carriage returns (FileText::decode drops them). False for a
    // malformed text, with error() and errorLine(), or where take stopped the reading (error() empty).
    bool read(const QString& piece, const Take& take);
    // The end of the text: its last record needs no line end of its own.
    bool finish(const Take& take);

    QString error() const { return m_error; }
    int errorLine() const { return m_errorLine; }

    // A whole text at once.
    static bool parse(const QString& text, QChar separator, QVector<Record>* records, QString* error,
                      int* errorLine);

    // Whether every field of the record is empty (a blank line, or a spreadsheet row of empty cells).
    static bool isBlank(const Record& record);

private:
    enum class State
    {
        FieldStart,    // nothing of the field read yet
        Unquoted,      // within a field that did not start with a quote
        Quoted,        // within a quoted field
        QuoteInQuoted, // a quote within a quoted field: doubled, or the closing one
        AfterQuoted,   // after the closing quote: the field must end here
    };

    bool readCharacter(QChar c, const Take& take);
    void endField();
    bool endRecord(const Take& take);
    bool fail(const char* message, int line);

    const QChar m_separator;
    const Quoting m_quoting;
    State m_state = State::FieldStart;
    Record m_record;
    QString m_field; // keeps its room from field to field; each field taken gets a copy of its own size
    int m_line = 1;
    int m_quoteLine = 1;
    QString m_error;
    int m_errorLine = 0;
};
