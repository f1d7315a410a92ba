/*
 * Runs each character through a state machine whose state, field and record live in the object
 * between calls. A field's end adds it to the record, and a record's end hands that to take.
 * finish() must follow the last read(), or a last record without a line feed is lost.
 */
#include "csvreader.h"

#include <QCoreApplication>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("CsvReader", source);
}

} // namespace

CsvReader::CsvReader(QChar separator, Quoting quoting) : m_separator(separator), m_quoting(quoting)
{
    m_record.line = 1;
}

bool CsvReader::read(const QString& piece, const Take& take)
{
    for (const QChar c : piece) {
        if (!readCharacter(c, take))
            return false;
    }
    return true;
}

bool CsvReader::readCharacter(QChar c, const Take& take)
{
    switch (m_state) {
    case State::Quoted:
        if (c == QLatin1Char('"')) {
            m_state = State::QuoteInQuoted;
            return true;
        }
        if (c == QLatin1Char('\n'))
            ++m_line;
        m_field.append(c);
        return true;
    case State::QuoteInQuoted:
        if (c == QLatin1Char('"')) {
            m_field.append(c);
            m_state = State::Quoted;
            return true;
        }
        m_state = State::AfterQuoted;
        // Goes one call deep at most: a separator or line feed now ends the field, anything else
        // fails. So "a""b" followed by a comma gives a"b.
        return readCharacter(c, take);
    case State::FieldStart:
    case State::Unquoted:
    case State::AfterQuoted:
        break;
    }
    if (c == m_separator) {
        endField();
        return true;
    }
    if (c == QLatin1Char('\n')) {
        endField();
        return endRecord(take);
    }
    if (m_state == State::AfterQuoted)
        return fail("text after the closing quote of a field", m_line);
    if (m_state == State::FieldStart && c == QLatin1Char('"') && m_quoting == Quoting::Quotes) {
        m_state = State::Quoted;
        // Kept because an unclosed quote is noticed only at the end of the text, when m_line has
        // moved on.
        m_quoteLine = m_line;
        return true;
    }
    m_field.append(c);
    m_state = State::Unquoted;
    return true;
}

void CsvReader::endField()
{
    m_record.fields.append(QString(m_field.constData(), m_field.size()));
    m_field.resize(0);
    m_state = State::FieldStart;
}

bool CsvReader::endRecord(const Take& take)
{
    const bool goOn = take(m_record);
    m_record = Record();
    m_record.line = ++m_line;
    return goOn;
}

bool CsvReader::finish(const Take& take)
{
    if (m_state == State::Quoted)
        return fail("a quoted field is not closed", m_quoteLine);
    // After "a,b" and a line feed nothing is left. After "a," the field already taken shows an
    // open record, which gets an empty second field.
    if (m_state != State::FieldStart || !m_record.fields.isEmpty()) {
        endField();
        return endRecord(take);
    }
    return true;
}

bool CsvReader::fail(const char* message, int line)
{
    m_error = text(message);
    m_errorLine = line;
    return false;
}

bool CsvReader::parse(const QString& input, QChar separator, QVector<Record>* records, QString* error,
                      int* errorLine)
{
    records->clear();
    CsvReader reader(separator);
    // Never stops the reading, so a false below means malformed text; the records before the fault
    // stay in the list.
    const Take append = [records](const Record& record) {
        records->append(record);
        return true;
    };
    if (reader.read(input, append) && reader.finish(append))
        return true;
    *error = reader.error();
    *errorLine = reader.errorLine();
    return false;
}

// A record without fields counts as blank too; a field of spaces does not.
bool CsvReader::isBlank(const Record& record)
{
    for (const QString& field : record.fields) {
        if (!field.isEmpty())
            return false;
    }
    return true;
}
