#include "csvreader.h"

#include <QCoreApplication>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("CsvReader", source);
}

} // namespace

bool CsvReader::parse(const QString& input, QChar separator, QVector<Record>* records, QString* error,
                      int* errorLine)
{
    records->clear();
    Record record;
    QString field;
    bool inQuotes = false;
    bool quoted = false; // the current field started with a quote, which has been closed
    int line = 1;
    int quoteLine = 1;
    record.line = 1;
    const auto endField = [&] {
        record.fields.append(field);
        field.clear();
        quoted = false;
    };
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < input.size() && input.at(i + 1) == QLatin1Char('"')) {
                    field.append(c);
                    ++i;
                } else {
                    inQuotes = false;
                    quoted = true;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field.append(c);
            }
        } else if (c == separator) {
            endField();
        } else if (c == QLatin1Char('\n')) {
            endField();
            records->append(record);
            record = Record();
            record.line = ++line;
        } else if (quoted) {
            *error = text("text after the closing quote of a field");
            *errorLine = line;
            return false;
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            inQuotes = true;
            quoteLine = line;
        } else {
            field.append(c);
        }
    }
    if (inQuotes) {
        *error = text("a quoted field is not closed");
        *errorLine = quoteLine;
        return false;
    }
    // The last record needs no line end of its own.
    if (!field.isEmpty() || quoted || !record.fields.isEmpty()) {
        endField();
        records->append(record);
    }
    return true;
}

bool CsvReader::isBlank(const Record& record)
{
    for (const QString& field : record.fields) {
        if (!field.isEmpty())
            return false;
    }
    return true;
}
