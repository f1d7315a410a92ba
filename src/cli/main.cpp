#include "backupscommand.h"
#include "clioptions.h"
#include "clirun.h"
#include "filewriter.h"
#include "interruptedwrites.h"
#include "recoverylines.h"
#include "undocommand.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The engine's debug log (the window's diagnostics, with every rewritten text) is not the command line's
    // output; QT_LOGGING_RULES can still switch it on.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QCoreApplication::setApplicationName(QStringLiteral("darvio"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DARVIO_VERSION));
    // Before anything touches a file: writes in place that an earlier run (of either front end) left cut off
    // are put right, and the user told.
    const QString recoveryFolder = InterruptedWrites::standardFolder();
    RecoveryLines::print(InterruptedWrites::resolve(recoveryFolder));
    FileWriter::setRecoveryFolder(recoveryFolder);

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // A file named like a command is given as ./undo.
    if (arguments.value(0) == QLatin1String("undo"))
        return UndoCommand::run(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("backups"))
        return BackupsCommand::run(arguments.mid(1));

    CliOptions options;
    switch (options.parse(arguments)) {
    case CliOptions::Outcome::Help:
        std::fputs(CliOptions::helpText().toLocal8Bit().constData(), stdout);
        return CliRun::AllDone;
    case CliOptions::Outcome::Version:
        std::printf("darvio %s\n", DARVIO_VERSION);
        return CliRun::AllDone;
    case CliOptions::Outcome::UsageError:
        std::fprintf(stderr, "darvio: %s\nTry 'darvio --help' for more information.\n",
                     options.error.toLocal8Bit().constData());
        return CliRun::BadInput;
    case CliOptions::Outcome::Run:
        break;
    }

    CliRun run(options);
    if (!run.prepare())
        return CliRun::BadInput;
    QObject::connect(&run, &CliRun::ended, &app, &QCoreApplication::exit);
    run.start();
    return QCoreApplication::exec();
}
