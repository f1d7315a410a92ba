/*
 * Keeps one record per path of a run and words them as the summary, the dry run's list and the CSV
 * or JSON report. The constructor enters the paths as not started, and add() puts a file's result
 * in the place of its entry. Counts and totals are worked out from the records at each call, so a
 * text shows the state at that moment. The time, the stop and the name of the conversion are read
 * then too, and have to be set before.
 */
#include "runreport.h"

#include "clitext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <numeric>

namespace {

QString csvField(const QString& field)
{
    // Quotes are added only where the field would break the row; a quote inside is doubled, so
    // a"b,c becomes "a""b,c". The field is copied first, as replace() changes the string it is
    // called on.
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    return QLatin1Char('"') + QString(field).replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

bool isStopped(const FileReport& file)
{
    // A stopped file has the status Failed too, so whoever counts or lists real failures has to
    // take these out.
    return file.status == FileReport::Status::Failed && file.failure.kind == ReplaceFailure::Kind::Stopped;
}

// The matches of the first rules one by one, those of the others in one sum.
QString matchList(const QVector<int>& matches)
{
    QStringList numbers;
    // With a limit of 2, the matches 3, 0, 4 and 1 would read "3 0 ... 5 in the other 2 rules".
    // The sum starts from a qint64, so that it is added up in 64 bits.
    const int shown = std::min(int(matches.size()), RunReport::maxRulesShown);
    for (int rule = 0; rule < shown; ++rule)
        numbers << QString::number(matches.at(rule));
    if (shown < matches.size())
        numbers << CliText::text("... %1 in the other %2 rules")
                       .arg(std::accumulate(matches.begin() + shown, matches.end(), qint64(0)))
                       .arg(matches.size() - shown);
    return numbers.join(QLatin1Char(' '));
}

} // namespace

RunReport::RunReport(const QStringList& paths, const QStringList& ruleLabels, bool dryRun)
    : m_ruleLabels(ruleLabels), m_dryRun(dryRun)
{
    m_files.resize(paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        m_files[i].filePath = paths.at(i);
        // A file that no report arrives for keeps this reason instead of an empty one.
        m_files[i].failure = {ReplaceFailure::Kind::NotStarted, QString()};
        // A path given twice would leave its first record as not started, since the index keeps
        // the later position; the paths have to be distinct.
        m_index.insert(paths.at(i), i);
    }
}

void RunReport::add(const FileReport& report)
{
    // The path must be spelled as the constructor got it. A report for an unknown path is dropped,
    // and a second one for the same path replaces the first.
    const int index = m_index.value(report.filePath, -1);
    if (index >= 0)
        m_files[index] = report;
}

int RunReport::count(FileReport::Status status) const
{
    int count = 0;
    for (const FileReport& file : m_files)
        count += file.status == status ? 1 : 0;
    return count;
}

int RunReport::countConverted() const
{
    int count = 0;
    // A file marked as converted whose content came out the same is not counted.
    for (const FileReport& file : m_files)
        count += file.status == FileReport::Status::Rewritten && file.converted && !file.sameContent ? 1 : 0;
    return count;
}

int RunReport::countStopped() const
{
    int count = 0;
    for (const FileReport& file : m_files)
        count += isStopped(file) ? 1 : 0;
    return count;
}

int RunReport::countFailed() const
{
    // With 5 files of status Failed, 2 of them stopped, this gives 3.
    return count(FileReport::Status::Failed) - countStopped();
}

QVector<int> RunReport::matchesPerRule() const
{
    QVector<int> totals(m_ruleLabels.size(), 0);
    for (const FileReport& file : m_files) {
        if (file.status != FileReport::Status::Rewritten)
            continue; // a failed file's matches were never written
        // Counts are added by position, so rule 2 of each file goes to label 2. A file may hold
        // fewer counts than there are labels, or none; counts beyond the labels are left out.
        for (int rule = 0; rule < file.matches.size() && rule < totals.size(); ++rule)
            totals[rule] += file.matches.at(rule);
    }
    return totals;
}

QString RunReport::summary() const
{
    QString summary = counts();
    if (!m_convertedTo.isEmpty())
        summary += (m_dryRun ? CliText::text("%1 would be converted to %2\n")
                             : CliText::text("%1 converted to %2\n"))
                       .arg(CliText::files(countConverted()), m_convertedTo);
    summary += ruleLines();
    // countFailed() and failureLines() both pass over stopped files, so the heading does not
    // appear above an empty list.
    if (countFailed() > 0)
        summary += (m_dryRun ? CliText::text("Would fail:\n") : CliText::text("Failed:\n")) + failureLines();
    return summary;
}

QString RunReport::counts() const
{
    const QString seconds = QString::number(m_seconds, 'f', 2);
    const int rewritten = count(FileReport::Status::Rewritten);
    const int unchanged = count(FileReport::Status::Unchanged);
    // Each arg() fills the lowest placeholder left, so the order of the calls has to follow the
    // numbers in the text. Stopped files get a number of their own here, apart from the failed
    // ones.
    if (m_stopped)
        return (m_dryRun
                    ? CliText::text("Stopped, nothing written: %1 would be rewritten, %2 unchanged, %3 would "
                                    "fail, %4 not looked at (%5 s)\n")
                    : CliText::text("Stopped: %1 rewritten, %2 unchanged, %3 failed, %4 not started and left "
                                    "as they were (%5 s)\n"))
            .arg(CliText::files(rewritten))
            .arg(unchanged)
            .arg(countFailed())
            .arg(countStopped())
            .arg(seconds);
    return (m_dryRun ? CliText::text("Dry run, nothing written: %1 would be rewritten, %2 unchanged, "
                                     "%3 would fail (%4 s)\n")
                     : CliText::text("%1 rewritten, %2 unchanged, %3 failed (%4 s)\n"))
        .arg(CliText::files(rewritten))
        .arg(unchanged)
        .arg(countFailed())
        .arg(seconds);
}

QString RunReport::ruleLines() const
{
    const QVector<int> totals = matchesPerRule();
    if (totals.isEmpty())
        return QString();
    QString lines = m_dryRun ? CliText::text("Matches per rule, in the files that would be rewritten:\n")
                             : CliText::text("Matches per rule, in the files rewritten:\n");
    const int shown = std::min(int(totals.size()), maxRulesShown);
    for (int rule = 0; rule < shown; ++rule) {
        QString label = m_ruleLabels.at(rule);
        // The dots count towards the limit: were it 40, a label of 50 characters would keep 37 and
        // end in three dots.
        if (label.size() > maxLabelShown)
            label = label.left(maxLabelShown - 3) + QLatin1String("...");
        lines += QStringLiteral("  %1. %2: %3\n").arg(rule + 1).arg(label).arg(totals.at(rule));
    }
    if (shown < totals.size()) {
        // The rules not shown are still summed, so no match goes missing from the summary.
        const qint64 rest = std::accumulate(totals.begin() + shown, totals.end(), qint64(0));
        lines +=
            CliText::text("  ... %1 more rules, %2 matches among them (every rule in the report: --report)\n")
                .arg(totals.size() - shown)
                .arg(rest);
    }
    return lines;
}

QString RunReport::failureLines() const
{
    // Files a stop left unstarted are counted in the summary, not listed one by one.
    QVector<FileReport> listed;
    for (const FileReport& file : m_files) {
        // Files that did not fail pass this test too; CliText::failureLines() takes them out by
        // their status.
        if (!isStopped(file))
            listed.append(file);
    }
    return CliText::failureLines(listed);
}

QString RunReport::dryRunLines() const
{
    QString lines;
    for (const FileReport& file : m_files) {
        switch (file.status) {
        case FileReport::Status::Rewritten:
            // Both values go into one arg() call, which fills the placeholders in a single pass: a
            // "%2" in the path stays as it is. The opening words of the four texts are padded to
            // the same width, so that the paths line up.
            lines +=
                CliText::text("would rewrite %1 (matches: %2)\n").arg(file.filePath, matchList(file.matches));
            break;
        case FileReport::Status::Unchanged:
            lines += CliText::text("unchanged     %1 (no match)\n").arg(file.filePath);
            break;
        case FileReport::Status::Failed:
            lines += isStopped(file)
                         ? CliText::text("stopped       %1\n").arg(file.filePath)
                         : CliText::text("would fail    %1: %2\n").arg(file.filePath, file.failure.text());
            break;
        }
    }
    return lines;
}

QByteArray RunReport::csv() const
{
    // The columns here and the fields below have to keep the same order and number: six, one per
    // rule, then two. Two rules make ten columns, with matches_1 and matches_2 numbered as in the
    // summary.
    QStringList header{QStringLiteral("path"),          QStringLiteral("status"),
                       QStringLiteral("encoding_read"), QStringLiteral("encoding_written"),
                       QStringLiteral("bytes_before"),  QStringLiteral("bytes_after")};
    for (int rule = 0; rule < m_ruleLabels.size(); ++rule)
        header << QStringLiteral("matches_%1").arg(rule + 1);
    header << QStringLiteral("reason") << QStringLiteral("reason_key");
    QString out = header.join(QLatin1Char(',')) + QLatin1String("\r\n");
    for (const FileReport& file : m_files) {
        // A negative size means that there is none to give and leaves the field empty, while an
        // empty file shows 0.
        QStringList fields{file.filePath,
                           FileReport::statusKey(file.status),
                           file.encodingRead,
                           file.encodingWritten,
                           file.bytesBefore < 0 ? QString() : QString::number(file.bytesBefore),
                           file.bytesAfter < 0 ? QString() : QString::number(file.bytesAfter)};
        // The loop runs over the labels, not the file's own counts, so a file with fewer counts
        // gets empty fields and the reason stays in its column.
        for (int rule = 0; rule < m_ruleLabels.size(); ++rule)
            fields << (rule < file.matches.size() ? QString::number(file.matches.at(rule)) : QString());
        fields << file.failure.text() << file.failure.key();
        for (QString& field : fields)
            field = csvField(field);
        out += fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    // The byte order mark lets spreadsheet programs recognize the text as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QByteArray RunReport::json() const
{
    QJsonArray files;
    for (const FileReport& file : m_files) {
        QJsonArray matches;
        // Unlike the CSV row, this array is not filled up to the number of rules; it holds just
        // the counts the file has.
        for (const int count : file.matches)
            matches.append(count);
        QJsonObject record{{QStringLiteral("path"), file.filePath},
                           {QStringLiteral("status"), FileReport::statusKey(file.status)},
                           {QStringLiteral("encoding_read"), file.encodingRead},
                           {QStringLiteral("encoding_written"), file.encodingWritten},
                           {QStringLiteral("matches"), matches}};
        // A JSON number is kept as a double, which is exact for sizes up to 2^53 bytes. A missing
        // size becomes null, not 0.
        record.insert(QStringLiteral("bytes_before"),
                      file.bytesBefore < 0 ? QJsonValue() : QJsonValue(double(file.bytesBefore)));
        record.insert(QStringLiteral("bytes_after"),
                      file.bytesAfter < 0 ? QJsonValue() : QJsonValue(double(file.bytesAfter)));
        record.insert(QStringLiteral("reason"),
                      file.failure.isFailure() ? QJsonValue(file.failure.text()) : QJsonValue());
        record.insert(QStringLiteral("reason_key"),
                      file.failure.isFailure() ? QJsonValue(file.failure.key()) : QJsonValue());
        files.append(record);
    }
    QJsonArray rules;
    const QVector<int> totals = matchesPerRule();
    // matchesPerRule() returns one total per label, so the same index fits both lists.
    for (int rule = 0; rule < m_ruleLabels.size(); ++rule)
        rules.append(QJsonObject{{QStringLiteral("rule"), m_ruleLabels.at(rule)},
                                 {QStringLiteral("matches"), totals.at(rule)}});
    // "failed" leaves out the stopped files, which are under "not_started", though their own
    // records carry the status of a failure. "converted" is a part of "rewritten", not a further
    // group. QJsonObject sorts its keys, so the order here is not that of the report.
    const QJsonObject root{{QStringLiteral("dry_run"), m_dryRun},
                           {QStringLiteral("seconds"), m_seconds},
                           {QStringLiteral("rewritten"), count(FileReport::Status::Rewritten)},
                           {QStringLiteral("unchanged"), count(FileReport::Status::Unchanged)},
                           {QStringLiteral("failed"), countFailed()},
                           {QStringLiteral("converted"), countConverted()},
                           {QStringLiteral("stopped"), m_stopped},
                           {QStringLiteral("not_started"), countStopped()},
                           {QStringLiteral("rules"), rules},
                           {QStringLiteral("files"), files}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
