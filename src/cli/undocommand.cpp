#include "undocommand.h"

#include "backupmanifest.h"
#include "clirun.h"
#include "clitext.h"
#include "terminal.h"

#include <QElapsedTimer>

namespace {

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
            if (i + 1 >= arguments.size())
                return usageError(CliText::text("option --last needs a value"));
            m_lastIn = arguments.at(++i);
        } else if (argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
            return usageError(CliText::text("unknown option %1").arg(argument));
        } else {
            folders << argument;
        }
    }
    if (folders.size() + (m_lastIn.isEmpty() ? 0 : 1) != 1)
        return usageError(CliText::text("undo takes one run folder, or --last FOLDER"));
    if (m_lastIn.isEmpty()) {
        m_runFolder = folders.first();
        return true;
    }
    const QStringList runs = BackupManifest::runFolders(m_lastIn);
    if (runs.isEmpty()) {
        printError(CliText::text("no runs kept in %1").arg(m_lastIn));
        return false;
    }
    m_runFolder = runs.last();
    return true;
}

int UndoCommand::undo()
{
    BackupManifest manifest;
    QString error;
    if (!manifest.load(m_runFolder, &error)) {
        printError(error);
        return CliRun::BadInput;
    }
    QElapsedTimer clock;
    clock.start();
    const bool showProgress = !m_quiet && isTerminal(stderr);
    int restored = 0;
    int asBefore = 0;
    QString notRestored;
    QString lines;
    // Newest record first: a file the run rewrote twice (through two names) goes back to its first content.
    const int total = manifest.entries.size();
    for (int i = total - 1; i >= 0; --i) {
        const FileReport report = BackupRestore::restore(manifest, manifest.entries.at(i), m_options);
        switch (report.status) {
        case FileReport::Status::Rewritten:
            ++restored;
            if (m_options.dryRun)
                lines += CliText::text("would restore  ") + report.filePath + QLatin1Char('\n');
            break;
        case FileReport::Status::Unchanged:
            ++asBefore;
            if (m_options.dryRun)
                lines += CliText::text("as before      ") + report.filePath + QLatin1Char('\n');
            break;
        case FileReport::Status::Failed:
            notRestored += QLatin1String("  ") + report.filePath + QLatin1String(": ") +
                           report.failure.text() + QLatin1Char('\n');
            if (m_options.dryRun)
                lines += CliText::text("would not      ") + report.filePath + QLatin1String(": ") +
                         report.failure.text() + QLatin1Char('\n');
            break;
        }
        if (showProgress)
            print(stderr, QStringLiteral("\r%1/%2 ").arg(total - i).arg(total) + CliText::text("files"));
    }
    if (showProgress)
        print(stderr, QStringLiteral("\r\x1b[K"));

    const int failed = total - restored - asBefore;
    const QString seconds = QString::number(clock.elapsed() / 1000.0, 'f', 2);
    if (m_quiet) {
        print(stderr, notRestored);
    } else {
        print(stdout, CliText::text("Undo of %1%2\n")
                          .arg(manifest.runFolder, manifest.finished.isValid()
                                                       ? QString()
                                                       : CliText::text(" (a run that did not finish)")));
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
    }
    return failed == 0 ? CliRun::AllDone : CliRun::SomeFailed;
}
