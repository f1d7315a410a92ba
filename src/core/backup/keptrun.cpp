#include "keptrun.h"

#include "runhistory.h"

bool KeptRun::start(const QString& backupFolder, int mode, const QStringList& ruleLabels, QString* error)
{
    if (!m_backup.create(backupFolder, ruleLabels, error))
        return false;
    m_notes.mode = mode;
    m_notes.rules = ruleLabels;
    m_notes.started = QDateTime::currentDateTime();
    // A folder that cannot be taken out now is tried again at the next run's start.
    QStringList notRemoved;
    RunHistory(backupFolder).prune(m_backup.runFolder(), &notRemoved);
    return true;
}

void KeptRun::add(const FileReport& report)
{
    m_reports.append(report);
    switch (report.status) {
    case FileReport::Status::Rewritten:
        // Matches in a file left as it was were not replaced.
        for (int count : report.matches)
            m_matches += count;
        ++m_notes.rewritten;
        m_notes.keptBytes += qMax<qint64>(0, report.bytesBefore);
        break;
    case FileReport::Status::Unchanged:
        break;
    case FileReport::Status::Failed:
        ++m_failed;
        break;
    }
}

bool KeptRun::finish(QString* error)
{
    const bool manifestWritten = m_backup.finish(m_reports, error);
    QString notesError;
    if (m_notes.write(m_backup.runFolder(), &notesError))
        return manifestWritten;
    *error = manifestWritten ? notesError : *error + QLatin1String("; ") + notesError;
    return false;
}
