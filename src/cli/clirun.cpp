#include "clirun.h"

#include "clitext.h"
#include "folderscan.h"
#include "pathlist.h"
#include "rulefile.h"
#include "terminal.h"
#include "typedrule.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>

#include <cstdio>

namespace {

// A rule as the summary shows it: line feeds as typed.
QString shown(const QString& part)
{
    return QLatin1Char('"') + QString(part).replace(QLatin1Char('\n'), QLatin1String("\\n")) +
           QLatin1Char('"');
}

QTextCodec* codecNamed(const QString& name)
{
    if (name.compare(QLatin1String("ansi"), Qt::CaseInsensitive) == 0)
        return QTextCodec::codecForLocale(); // the system's, as nothing here sets another
    return QTextCodec::codecForName(name.toLatin1());
}

} // namespace

CliRun::CliRun(const CliOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    connect(&m_run, &ReplaceRun::progress, this, &CliRun::showProgress);
    connect(&m_run, &ReplaceRun::fileReported, this, [this](const FileReport& report) {
        m_report->add(report);
        if (m_backup)
            m_fileReports.append(report);
    });
    connect(&m_run, &ReplaceRun::finished, this, &CliRun::finish);
}

bool CliRun::prepare()
{
    if (!resolveEncodings())
        return false;
    m_rewriteOptions.lineEnds = m_options.lineEnds;
    m_rewriteOptions.keepByteOrderMark = m_options.keepByteOrderMark;
    m_rewriteOptions.onlyMatching = m_options.onlyMatching;
    m_rewriteOptions.dryRun = m_options.dryRun;
    m_rewriteOptions.countMatches = true;

    if (!m_options.gridFile.isEmpty()) {
        if (!prepareGrid())
            return false;
    } else {
        RuleList rules;
        QStringList paths;
        if (!readRules(&rules) || !collectFiles(&paths))
            return false;
        for (const Rule& rule : qAsConst(rules))
            m_ruleLabels << shown(rule.first) + QLatin1String(" -> ") + shown(rule.second);
        for (const QString& path : qAsConst(paths))
            m_jobs.append({path, rules});
    }
    QStringList paths;
    for (const ReplaceJob& job : qAsConst(m_jobs))
        paths << job.filePath;
    m_report.reset(new RunReport(paths, m_ruleLabels, m_options.dryRun));
    // Last, so bad input leaves no run folder behind.
    if (!m_options.backupFolder.isEmpty() && !m_options.dryRun && !m_jobs.isEmpty()) {
        m_backup.reset(new RunBackup);
        QString error;
        if (!m_backup->create(m_options.backupFolder, m_ruleLabels, &error)) {
            printError(error);
            return false;
        }
        m_run.setOldContentKeeper(m_backup.get());
    }
    return true;
}

bool CliRun::resolveEncodings()
{
    if (m_options.encoding.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0) {
        m_rewriteOptions.codec = codecNamed(m_options.encoding);
        if (!m_rewriteOptions.codec) {
            printError(CliText::text("unknown encoding \"%1\"").arg(m_options.encoding));
            return false;
        }
    }
    if (!m_options.fallback.isEmpty()) {
        m_rewriteOptions.fallback = codecNamed(m_options.fallback);
        if (!m_rewriteOptions.fallback) {
            printError(CliText::text("unknown encoding \"%1\"").arg(m_options.fallback));
            return false;
        }
    }
    return true;
}

bool CliRun::readRules(RuleList* rules)
{
    for (const CliOptions::RuleSource& source : m_options.ruleSources) {
        if (source.file.isEmpty()) {
            rules->append(TypedRule::fromTyped(source.keyword, source.replacement));
            continue;
        }
        RuleList fromFile;
        QString error;
        if (!RuleFile::readRules(source.file, &fromFile, &error)) {
            printError(error);
            return false;
        }
        *rules += fromFile;
    }
    return true;
}

bool CliRun::collectFiles(QStringList* paths)
{
    PathList list;
    for (const QString& input : m_options.inputs) {
        const QFileInfo info(input);
        if (!info.exists()) {
            printError(CliText::text("no such file or folder: %1").arg(input));
            return false;
        }
        if (info.isDir())
            list.add(
                FolderScan::matchingFiles(info.absoluteFilePath(), !m_options.recursive, m_options.globs));
        else
            list.add(info.absoluteFilePath());
    }
    *paths = list.paths();
    return true;
}

bool CliRun::prepareGrid()
{
    QStringList files;
    RuleGrid grid;
    QString error;
    if (!RuleFile::readGrid(m_options.gridFile, &files, &grid, &error)) {
        printError(error);
        return false;
    }
    for (const QString& file : qAsConst(files)) {
        if (!QFileInfo(file).isFile()) {
            printError(m_options.gridFile + QLatin1String(": ") +
                       CliText::text("the header names no such file: %1").arg(file));
            return false;
        }
    }
    const RuleList keywords = grid.rulesFor(0);
    for (const Rule& rule : keywords)
        m_ruleLabels << shown(rule.first);
    m_jobs = grid.jobs(files);
    return true;
}

void CliRun::start()
{
    m_showProgress = !m_options.quiet && isTerminal(stderr);
    if (m_options.jobs > 0)
        m_run.setWorkerLimit(m_options.jobs);
    m_clock.start();
    m_progressClock.start();
    if (m_jobs.isEmpty()) {
        if (!m_options.quiet)
            printError(CliText::text("no files found"));
        QMetaObject::invokeMethod(this, &CliRun::finish, Qt::QueuedConnection);
        return;
    }
    m_run.start(m_jobs, m_rewriteOptions);
}

void CliRun::showProgress(int done, int total)
{
    if (!m_showProgress || (done < total && m_progressClock.elapsed() < 100))
        return;
    m_progressClock.restart();
    print(stderr, QStringLiteral("\r%1/%2 ").arg(done).arg(total) + CliText::text("files"));
}

void CliRun::finish()
{
    if (m_showProgress)
        print(stderr, QStringLiteral("\r\x1b[K"));
    m_report->setSeconds(m_clock.elapsed() / 1000.0);
    if (m_options.quiet) {
        print(stderr, m_report->failureLines());
    } else {
        if (m_options.dryRun)
            print(stdout, m_report->dryRunLines());
        print(stdout, m_report->summary());
    }
    const bool reportWritten = writeReport(*m_report);
    const bool backupFinished = finishBackup();
    const bool allDone = m_report->count(FileReport::Status::Failed) == 0;
    emit ended(allDone && reportWritten && backupFinished ? AllDone : SomeFailed);
}

bool CliRun::finishBackup()
{
    if (!m_backup)
        return true;
    QString error;
    const bool finished = m_backup->finish(m_fileReports, &error);
    if (!finished)
        printError(
            CliText::text("the backup's manifest cannot be completed (undo still works from its journal): ") +
            error);
    // Where no file was replaced, there is nothing to take back.
    if (!m_options.quiet && m_backup->keptFiles() > 0)
        print(stdout, CliText::text("Old contents kept in %1\nTo take the run back: darvio undo %1\n")
                          .arg(m_backup->runFolder()));
    return finished;
}

bool CliRun::writeReport(const RunReport& report)
{
    if (m_options.reportFile.isEmpty())
        return true;
    QSaveFile file(m_options.reportFile);
    const bool json = m_options.reportFile.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    if (file.open(QIODevice::WriteOnly) && file.write(json ? report.json() : report.csv()) >= 0 &&
        file.commit())
        return true;
    printError(m_options.reportFile + QLatin1String(": ") + CliText::text("the report cannot be written: ") +
               file.errorString());
    return false;
}
