#include "clirun.h"

#include "clitext.h"
#include "filekindtext.h"
#include "filesystemcalls.h"
#include "folderscan.h"
#include "pathlist.h"
#include "rulefile.h"
#include "terminal.h"
#include "typedrule.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTextCodec>

#include <cstdio>

namespace {

// A part of a rule as the summary and the report show it: quoted, the quote, the backslash and every control
// or invisible formatting character written as an escape, so that a tab, a quote or a line break can be told
// from what looks like it.
QString shown(const QString& part)
{
    QString quoted(QLatin1Char('"'));
    for (const QChar c : part) {
        switch (c.unicode()) {
        case '"':
            quoted += QLatin1String("\\\"");
            break;
        case '\\':
            quoted += QLatin1String("\\\\");
            break;
        case '\n':
            quoted += QLatin1String("\\n");
            break;
        case '\r':
            quoted += QLatin1String("\\r");
            break;
        case '\t':
            quoted += QLatin1String("\\t");
            break;
        default:
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    return quoted + QLatin1Char('"');
}

QTextCodec* codecNamed(const QString& name)
{
    if (name.compare(QLatin1String("ansi"), Qt::CaseInsensitive) == 0)
        return QTextCodec::codecForLocale(); // the system's, as nothing here sets another
    return QTextCodec::codecForName(name.toLatin1());
}

// A write cut short (a full disk, a size limit) is tried again for the rest, which then fails with the
// system's reason.
bool writeWhole(QIODevice& device, const QByteArray& bytes)
{
    for (qint64 at = 0; at < bytes.size();) {
        const qint64 written = device.write(bytes.constData() + at, bytes.size() - at);
        if (written <= 0)
            return false;
        at += written;
    }
    return true;
}

// Why the report cannot go where the path leads, which is not a regular file: a named pipe or a device would
// be replaced by a regular file, or a reader waited for. Empty where it is a regular file, or nothing yet.
QString notRegularReport(const QString& path)
{
    if (path.isEmpty())
        return QString();
    FileSystemCalls::FileKind kind = FileSystemCalls::FileKind::Regular;
    QString error;
    const int handle = FileSystemCalls::openForReading(path, &kind, &error);
    if (handle >= 0)
        FileSystemCalls::closeHandle(handle);
    return kind == FileSystemCalls::FileKind::Regular ? QString() : FileKindText::notRegular(kind);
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
    connect(&m_stopSignals, &StopSignals::stopRequested, this, &CliRun::stop);
}

bool CliRun::prepare()
{
    if (!resolveEncodings())
        return false;
    const QString reportRefused = notRegularReport(m_options.reportFile);
    if (!reportRefused.isEmpty()) {
        printError(m_options.reportFile + QLatin1String(": ") + reportRefused);
        return false;
    }
    m_rewriteOptions.lineEnds = m_options.lineEnds;
    m_rewriteOptions.keepByteOrderMark = m_options.keepByteOrderMark;
    m_rewriteOptions.convertTo = m_options.convertTo;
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
    if (m_jobs.isEmpty()) {
        printError(CliText::text("no files found in the folders given"));
        return false;
    }
    QStringList paths;
    for (const ReplaceJob& job : qAsConst(m_jobs))
        paths << job.filePath;
    for (const FileReport& skipped : qAsConst(m_skipped))
        paths << skipped.filePath;
    m_report.reset(new RunReport(paths, m_ruleLabels, m_options.dryRun));
    m_report->setConversion(OutputEncoding::shownName(m_options.convertTo));
    // From here on Ctrl+C lets the files being written finish; before, nothing has been touched.
    m_stopSignals.install();
    for (const FileReport& skipped : qAsConst(m_skipped))
        m_report->add(skipped);
    // Last, so bad input leaves no run folder behind.
    if (!m_options.backupFolder.isEmpty() && !m_options.dryRun) {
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
        // Not a run without rules: that is refused when nothing is given, and a file's rules can be lost.
        if (fromFile.isEmpty()) {
            printError(source.file + QLatin1String(": ") + CliText::text("holds no rules"));
            return false;
        }
        if (source.file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
            m_headerNotes << CliText::text(
                                 "%1: its first row is a rule like any other, %2 -> %3 (a rule file "
                                 "has no header row)")
                                 .arg(source.file, shown(fromFile.first().first),
                                      shown(fromFile.first().second));
        *rules += fromFile;
    }
    return true;
}

bool CliRun::collectFiles(QStringList* paths)
{
    QStringList folders;
    for (const QString& input : m_options.inputs) {
        const QFileInfo info(input);
        if (!info.exists()) {
            printError(CliText::text("no such file or folder: %1").arg(input));
            return false;
        }
        if (info.isDir())
            folders << info.absoluteFilePath();
    }
    // Links in one folder given may lead into another; a link named itself is followed wherever it leads.
    FolderScan scan(folders, !m_options.recursive, m_options.globs);
    if (!m_options.backupFolder.isEmpty())
        scan.leaveOut(m_options.backupFolder);
    scan.leaveOut(&RunBackup::isRunFolder);
    PathList list;
    QVector<PathList::Duplicate> duplicates;
    QVector<FileReport> skipped;
    for (const QString& input : m_options.inputs) {
        const QFileInfo info(input);
        if (info.isDir()) {
            const FolderScan::Result found = scan.scan(info.absoluteFilePath());
            list.add(found.files, &duplicates);
            skipped += found.skipped;
        } else {
            list.add(info.absoluteFilePath(), &duplicates);
        }
    }
    if (!m_options.quiet)
        noteOtherNames(duplicates);
    *paths = list.paths();
    // Once each, and not where the file is named itself.
    QSet<QString> reported(paths->cbegin(), paths->cend());
    for (const FileReport& report : qAsConst(skipped)) {
        if (!reported.contains(report.filePath)) {
            reported.insert(report.filePath);
            m_skipped.append(report);
        }
    }
    return true;
}

// A file reached under two names (a hard link, a symbolic link, another spelling) is done once; the name
// left out is said, as the file counts once in the summary. A name given twice is not worth a word.
void CliRun::noteOtherNames(const QVector<PathList::Duplicate>& duplicates)
{
    constexpr int shownNames = 10;
    int noted = 0;
    for (const PathList::Duplicate& duplicate : duplicates) {
        if (duplicate.path == duplicate.listedAs)
            continue;
        if (noted++ < shownNames)
            printError(CliText::text("%1 is the same file as %2: taken once")
                           .arg(duplicate.path, duplicate.listedAs));
    }
    if (noted > shownNames)
        printError(CliText::text("%1 more names of files listed already: each file taken once")
                       .arg(noted - shownNames));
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
    if (StopSignals::requested()) { // before the event loop could tell
        m_stopping = true;
        for (const ReplaceJob& job : qAsConst(m_jobs)) {
            FileReport report;
            report.filePath = job.filePath;
            report.failure.kind = ReplaceFailure::Kind::Stopped;
            m_report->add(report);
            m_fileReports.append(report);
        }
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

void CliRun::stop()
{
    if (m_finished)
        return;
    if (!m_options.quiet) {
        if (m_showProgress)
            print(stderr, QStringLiteral("\r\x1b[K"));
        printError(CliText::text("stopping: the files being written are finished, no other is started"));
    }
    if (m_stopping)
        return;
    m_stopping = true;
    m_run.windDown();
}

// The report and the backup's record first: they are the run's account, which a closed output (darvio | head)
// must not cost.
void CliRun::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_report->setSeconds(m_clock.elapsed() / 1000.0);
    m_report->setStopped(m_stopping);
    const bool reportWritten = writeReport(*m_report);
    const bool backupFinished = finishBackup();
    printOutcome();
    for (const QString& problem : qAsConst(m_problems))
        printError(problem);
    const QString outputLost = outputError();
    if (!outputLost.isEmpty())
        printError(CliText::text("the output could not be written: ") + outputLost);
    if (m_stopping) {
        emit ended(Stopped);
        return;
    }
    const bool allDone = m_report->count(FileReport::Status::Failed) == 0;
    emit ended(allDone && reportWritten && backupFinished && outputLost.isEmpty() ? AllDone : SomeFailed);
}

void CliRun::printOutcome() const
{
    if (m_showProgress)
        print(stderr, QStringLiteral("\r\x1b[K"));
    if (m_options.quiet) {
        print(stderr, m_report->failureLines());
        if (m_stopping)
            printError(CliText::text("stopped: %1 not started, left as they were")
                           .arg(CliText::files(m_report->countStopped())));
        return;
    }
    if (m_options.dryRun) {
        for (const QString& note : m_headerNotes)
            print(stdout, CliText::text("note: ") + note + QLatin1Char('\n'));
        print(stdout, m_report->dryRunLines());
    }
    print(stdout, m_report->summary());
    // Where no file was replaced, there is nothing to take back.
    if (m_backup && m_backup->keptFiles() > 0)
        print(stdout, CliText::text("Old contents kept in %1\nTo take the run back: darvio undo %1\n")
                          .arg(m_backup->runFolder()));
}

bool CliRun::finishBackup()
{
    if (!m_backup)
        return true;
    QString error;
    if (m_backup->finish(m_fileReports, &error))
        return true;
    m_problems << CliText::text(
                      "the backup's manifest cannot be completed (undo still works from its journal): ") +
                      error;
    return false;
}

bool CliRun::writeReport(const RunReport& report)
{
    if (m_options.reportFile.isEmpty())
        return true;
    const bool json = m_options.reportFile.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    const QByteArray bytes = json ? report.json() : report.csv();
    // Looked at again: something else may have been put there during the run.
    const QString refused = notRegularReport(m_options.reportFile);
    if (!refused.isEmpty()) {
        m_problems << m_options.reportFile + QLatin1String(": ") +
                          CliText::text("the report cannot be written: ") + refused;
        return false;
    }
    QSaveFile file(m_options.reportFile);
    // Unbuffered: a commit would take a buffer that could not be written for a whole file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && writeWhole(file, bytes) && file.commit())
        return true;
    m_problems << m_options.reportFile + QLatin1String(": ") +
                      CliText::text("the report cannot be written: ") + file.errorString();
    return false;
}
