/*
 * Turns the arguments of an undo into one run folder and a set of options, loads that folder's
 * records, has BackupRestore::undo put the files back and prints the outcome. Parsing comes first,
 * since it settles the folder, either as given or through findLast(), and undo() relies on it. Bad
 * arguments and records that cannot be loaded end with BadInput before any file is restored. After
 * that the exit status depends on failed files and on disagreements between the records.
 */
#include "undocommand.h"

#include "backupmanifest.h"
#include "clirun.h"
#include "clitext.h"
#include "runfolder.h"
#include "terminal.h"

#include <QElapsedTimer>

namespace {

// The result is false so that parse() can report and refuse in one return statement.
bool usageError(const QString& message)
{
    printError(message);
    print(stderr, CliText::text("Try 'darvio --help' for more information.\n"));
    return false;
}

} // namespace

int UndoCommand::run(const QStringList& arguments)
{
    UndoCommand command;
    if (!command.parse(arguments))
        return CliRun::BadInput;
    return command.undo();
}

bool UndoCommand::parse(const QStringList& arguments)
{
    QStringList folders;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--force")) {
            m_options.force = true;
        } else if (argument == QLatin1String("-n") || argument == QLatin1String("--dry-run")) {
            m_options.dryRun = true;
        } else if (argument == QLatin1String("-q") || argument == QLatin1String("--quiet")) {
            m_quiet = true;
        } else if (argument == QLatin1String("--last")) {
            // The value is the next argument, whatever it looks like: the increment below steps
            // over it, so it is not taken for an option or a run folder.
            if (i + 1 >= arguments.size())
                return usageError(CliText::text("option --last needs a value"));
            // A repeated --last replaces the earlier folder.
            m_lastIn = arguments.at(++i);
        } else if (argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
            return usageError(CliText::text("unknown option %1").arg(argument));
        } else {
            folders << argument;
        }
    }
    // Exactly one source of the run: a folder together with --last counts 2 and no folder at all
    // counts 0, and both are refused.
    if (folders.size() + (m_lastIn.isEmpty() ? 0 : 1) != 1)
        return usageError(CliText::text("undo takes one run folder, or --last FOLDER"));
    if (m_lastIn.isEmpty()) {
        m_runFolder = folders.first();
        return true;
    }
    return findLast();
}

// The newest run of this user's own; another's, however new it claims to be, is named and left alone.
bool UndoCommand::findLast()
{
    const QVector<RunFolder> runs = RunFolder::in(m_lastIn);
    // Each run that passes isTrusted() overwrites the one before, so the last such run in the list
    // is chosen; the order RunFolder::in() returns decides which that is.
    for (const RunFolder& run : runs) {
        if (run.isTrusted())
            m_runFolder = run.path;
        else
            printError(CliText::text("left alone: %1: %2").arg(run.path, run.distrust));
    }
    if (!m_runFolder.isEmpty())
        return true;
    printError(CliText::text("no runs kept in %1").arg(m_lastIn));
    return false;
}

int UndoCommand::undo()
{
    BackupManifest manifest;
    QString error;
    if (!manifest.load(m_runFolder, &error)) {
        printError(error);
        return CliRun::BadInput;
    }
    // load() fails when neither record could be read, so at most one of these two notes appears.
    // Each error starts with the record's file name, which makes the text before it a full path.
    if (!manifest.manifestError.isEmpty())
        printError(manifest.runFolder + QLatin1Char('/') + manifest.manifestError +
                   CliText::text(": undone from the journal alone"));
    if (!manifest.journalError.isEmpty())
        printError(manifest.runFolder + QLatin1Char('/') + manifest.journalError +
                   CliText::text(": undone from the manifest alone"));
    QElapsedTimer clock;
    clock.start();
    // The counter redraws its line with a carriage return, which would only clutter a file or a
    // pipe.
    const bool showProgress = !m_quiet && isTerminal(stderr);
    const QVector<FileReport> reports =
        BackupRestore::undo(manifest, m_options, [showProgress](int done, int total) {
            if (showProgress)
                print(stderr, QStringLiteral("\r%1/%2 ").arg(done).arg(total) + CliText::text("files"));
        });
    // Back to the line's start and erase it, so that the summary does not follow leftovers of the
    // counter.
    if (showProgress)
        print(stderr, QStringLiteral("\r\x1b[K"));

    int restored = 0;
    int asBefore = 0;
    QString lines;
    // The lines are gathered in any case but printed only in a dry run, hence their "would"
    // wording; Rewritten then stands for a file that would be restored.
    for (const FileReport& report : reports) {
        switch (report.status) {
        case FileReport::Status::Rewritten:
            ++restored;
            lines += CliText::text("would restore  ") + report.filePath + QLatin1Char('\n');
            break;
        case FileReport::Status::Unchanged:
            ++asBefore;
            lines += CliText::text("as before      ") + report.filePath + QLatin1Char('\n');
            break;
        case FileReport::Status::Failed:
            lines += CliText::text("would not      ") + report.filePath + QLatin1String(": ") +
                     report.failure.text() + QLatin1Char('\n');
            break;
        }
    }
    QString disagreements;
    for (const BackupManifest::Disagreement& disagreement : manifest.disagreements)
        disagreements += CliText::fileLine(disagreement.path, disagreement.detail);
    if (!disagreements.isEmpty())
        disagreements = CliText::text("Records that disagree (journal and manifest):\n") + disagreements;

    // Whatever is neither restored nor as before: 10 reports with 7 restored and 2 as before leave
    // 1 failed.
    const int failed = reports.size() - restored - asBefore;
    const QString notRestored = CliText::failureLines(reports);
    // Milliseconds to seconds with two decimals: 1500 becomes "1.50".
    const QString seconds = QString::number(clock.elapsed() / 1000.0, 'f', 2);
    // Quiet drops the summary and the dry run's lines, but failures and disagreements still come
    // out, on standard error.
    if (m_quiet) {
        print(stderr, notRestored + disagreements);
    } else {
        // Both values go into one arg() call, so a "%2" within the folder's name is not taken for
        // a placeholder.
        print(stdout, CliText::text("Undo of %1%2\n")
                          .arg(manifest.runFolder, manifest.finished.isValid()
                                                       ? QString()
                                                       : CliText::text(" (a run that did not finish)")));
        if (m_options.dryRun)
            print(stdout, lines);
        print(stdout,
              (m_options.dryRun ? CliText::text("Dry run, nothing written: %1 would be restored, %2 "
                                                "already as before, %3 would not be restored (%4 s)\n")
                                : CliText::text("%1 restored, %2 already as before, %3 not restored "
                                                "(%4 s)\n"))
                  .arg(CliText::files(restored))
                  .arg(asBefore)
                  .arg(failed)
                  .arg(seconds));
        if (failed > 0)
            print(stdout, CliText::text("Not restored:\n") + notRestored);
        print(stdout, disagreements);
    }
    // A disagreement counts even where every file was restored, so that a script calling this
    // learns of it from the exit status.
    return failed == 0 && disagreements.isEmpty() ? CliRun::AllDone : CliRun::SomeFailed;
}
