/*
 * Lists the runs kept in a backup folder or removes the older ones. The static entry point makes a
 * command object, lets parsing fill in the folder and the number to keep, and then chooses listing
 * or pruning by that number. Both take the runs in the order RunFolder::in gives, and pruning
 * relies on the oldest coming first. Bad arguments end before any run is looked at.
 */
#include "backupscommand.h"

#include "backupmanifest.h"
#include "clirun.h"
#include "clitext.h"
#include "runfolder.h"
#include "terminal.h"

#include <QDir>
#include <QLocale>

namespace {

// Five rules a to e are shown as "a; b; c; … (5 rules)"; up to three are shown in full.
QString rulesShown(const QStringList& rules)
{
    constexpr int shown = 3;
    QString line = QStringList(rules.mid(0, shown)).join(QLatin1String("; "));
    if (rules.size() > shown)
        line += CliText::text("; … (%1 rules)").arg(rules.size());
    return line;
}

} // namespace

int BackupsCommand::run(const QStringList& arguments)
{
    BackupsCommand command;
    if (!command.parse(arguments)) {
        print(stderr, CliText::text("Try 'darvio --help' for more information.\n"));
        return CliRun::BadInput;
    }
    // Zero is a real request, to keep none, so only a negative m_keep means listing.
    return command.m_keep >= 0 ? command.prune() : command.list();
}

bool BackupsCommand::parse(const QStringList& arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--prune")) {
            bool number = false;
            // The value is consumed by ++i. A number beyond int is capped instead of wrapping to a
            // negative: 3000000000 becomes 2147483647. With no argument left, number stays false
            // and the error below follows.
            m_keep = i + 1 < arguments.size()
                         ? int(qMin(arguments.at(++i).toULongLong(&number), qulonglong(INT_MAX)))
                         : -1;
            if (!number || m_keep < 0) {
                printError(CliText::text("--prune needs the number of runs to keep"));
                return false;
            }
        } else if (argument.startsWith(QLatin1Char('-'))) {
            printError(CliText::text("unknown option %1").arg(argument));
            return false;
        } else if (m_folder.isEmpty()) {
            m_folder = argument;
        } else {
            printError(CliText::text("backups takes one backup folder"));
            return false;
        }
    }
    // Tested after the loop because --prune may stand before or after the folder.
    if (m_folder.isEmpty()) {
        printError(CliText::text("backups needs the backup folder"));
        return false;
    }
    if (!QDir(m_folder).exists()) {
        printError(CliText::text("no such folder: %1").arg(m_folder));
        return false;
    }
    return true;
}

int BackupsCommand::list() const
{
    const QVector<RunFolder> runs = RunFolder::in(m_folder);
    if (runs.isEmpty())
        print(stdout, CliText::text("no runs kept in %1\n").arg(m_folder));
    for (const RunFolder& run : runs) {
        const QString name = QDir(run.path).dirName();
        BackupManifest manifest;
        QString error;
        // A run whose manifest cannot be loaded still gets its line, with the reason in place of
        // the details.
        if (!manifest.load(run.path, &error)) {
            print(stdout, name + QLatin1String("  ") + error + QLatin1Char('\n'));
            continue;
        }
        const QString state = !manifest.manifestError.isEmpty() ? CliText::text(" (manifest damaged)")
                              : manifest.finished.isValid()     ? QString()
                                                                : CliText::text(" (did not finish)");
        // The rules go in with the last arg call, so a "%1" inside a rule is printed as it stands
        // and not filled by a later value.
        print(stdout,
              CliText::text("%1  %2  %3  %4 bytes%5  %6\n")
                  .arg(name, manifest.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                  .arg(CliText::files(manifest.keptFiles()))
                  .arg(manifest.keptBytes())
                  .arg(state, rulesShown(manifest.rules)));
    }
    return CliRun::AllDone;
}

// Only this user's own folders named and laid out as runs are removed (a damaged manifest is no reason to
// keep one), oldest first; QDir removes links it meets rather than what they lead to.
int BackupsCommand::prune() const
{
    const QVector<RunFolder> runs = RunFolder::in(m_folder);
    QStringList own;
    for (const RunFolder& run : runs) {
        // Runs left alone here do not count towards the number kept and do not change the exit
        // status.
        if (run.isTrusted())
            own << run.path;
        else
            printError(CliText::text("left alone: %1: %2").arg(run.path, run.distrust));
    }
    bool allRemoved = true;
    // With five own runs and m_keep 2, indexes 0 to 2 are removed. When m_keep is at least the
    // count, the loop does not run.
    for (int i = 0; i < own.size() - m_keep; ++i) {
        QString error;
        // Let go of the folder before removing it (Windows keeps an open folder's name). An empty one is what
        // a run killed while making its folder leaves.
        if (!BackupManifest().load(own.at(i), &error) && !QDir(own.at(i)).isEmpty()) {
            printError(CliText::text("left alone: ") + error);
            allRemoved = false;
            // No newer run is removed in its place, so more than m_keep may remain.
            continue;
        }
        if (QDir(own.at(i)).removeRecursively()) {
            print(stdout, CliText::text("removed %1\n").arg(own.at(i)));
        } else {
            printError(CliText::text("cannot remove %1").arg(own.at(i)));
            allRemoved = false;
        }
    }
    return allRemoved ? CliRun::AllDone : CliRun::SomeFailed;
}
