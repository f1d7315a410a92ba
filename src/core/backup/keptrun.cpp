#include "keptrun.h"

#include "runhistory.h"

#include <QFileInfo>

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
    if (m_notes.firstFolder.isEmpty())
        m_notes.firstFolder = QFileInfo(report.filePath).path();
    m_notes.filesFolder = RunHistory::commonFolder(m_notes.filesFolder, report.filePath);
    // Whatever was written back had its old content kept.
    if (report.status == FileReport::Status::Rewritten)
        m_notes.keptBytes += qMax<qint64>(0, report.bytesBefore);
    switch (report.outcome()) {
    case FileReport::Outcome::Rewritten:
        // Matches in a file left as it was were not replaced.
        for (int count : report.matches)
            m_matches += count;
        ++m_notes.rewritten;
        break;
    case FileReport::Outcome::Same:
        ++m_notes.unchanged;
        break;
    case FileReport::Outcome::Failed:
        ++m_notes.failed;
        break;
    case FileReport::Outcome::Stopped:
        ++m_notes.stopped;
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
