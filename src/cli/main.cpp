#include "backupscommand.h"
#include "clioptions.h"
#include "clirun.h"
#include "clitext.h"
#include "filetext.h"
#include "filewriter.h"
#include "interruptedwrites.h"
#include "recoverylines.h"
#include "terminal.h"
#include "undocommand.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextCodec>

namespace {

#ifndef Q_OS_WIN
// An argument's bytes as a message can show them: printable ASCII as it is, every other byte as \xHH.
QString escapedBytes(const QByteArray& bytes)
{
    QString shown;
    for (const char byte : bytes) {
        const uchar code = uchar(byte);
        if (code >= 0x20 && code < 0x7F && code != '\\')
            shown += QLatin1Char(byte);
        else
            shown += QStringLiteral("\\x") +
                     QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return shown;
}
#endif

// Qt turns argument bytes that the terminal's encoding does not know into U+FFFD, which a rule would then
// write into the files: such an argument (中 typed in a GBK terminal, run on a UTF-8 system) is refused
// instead. On Windows the arguments come as UTF-16 from the system.
bool argumentsAreText(int argc, char* argv[])
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#else
    QTextCodec* const terminal = QTextCodec::codecForLocale();
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        QString text;
        if (!FileText::decodeExactly(terminal, bytes.constData(), bytes.size(), &text)) {
            printError(CliText::text("argument %1 is not valid in the terminal's encoding (%2): \"%3\"")
                           .arg(i)
                           .arg(QString::fromLatin1(terminal->name()), escapedBytes(bytes)));
            return false;
        }
    }
    return true;
#endif
}

// "-nq" as "-n" "-q", for the commands, which take single letters only; the value of --last stays whole.
QStringList withShortOptionsApart(const QStringList& arguments)
{
    QStringList apart;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        optionsEnded = optionsEnded || argument == QLatin1String("--");
        const bool bundle = !optionsEnded && argument.size() > 2 && argument.startsWith(QLatin1Char('-')) &&
                            !argument.startsWith(QLatin1String("--"));
        if (!bundle) {
            apart << argument;
            if (argument == QLatin1String("--last") && i + 1 < arguments.size())
                apart << arguments.at(++i);
            continue;
        }
        for (int letter = 1; letter < argument.size(); ++letter)
            apart << QLatin1Char('-') + argument.at(letter);
    }
    return apart;
}

// Where "undo" or "backups" stands as the command: first, or after options that take no value
// ("darvio -q undo RUN"); -1 where the arguments are a run's.
int commandAt(const QStringList& arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("undo") || argument == QLatin1String("backups"))
            return i;
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-") ||
            argument == QLatin1String("--") || CliOptions::takesNextArgument(argument))
            return -1;
    }
    return -1;
}

int runCommand(const QStringList& arguments)
{
    // A file named like a command is given as ./undo.
    const int at = commandAt(arguments);
    if (at >= 0) {
        const QStringList options = withShortOptionsApart(arguments.mid(0, at) + arguments.mid(at + 1));
        return arguments.at(at) == QLatin1String("undo") ? UndoCommand::run(options)
                                                         : BackupsCommand::run(options);
    }

    CliOptions options;
    switch (options.parse(arguments)) {
    case CliOptions::Outcome::Help:
        print(stdout, CliOptions::helpText());
        return CliRun::AllDone;
    case CliOptions::Outcome::Version:
        print(stdout, QStringLiteral("darvio %1\n").arg(QStringLiteral(DARVIO_VERSION)));
        return CliRun::AllDone;
    case CliOptions::Outcome::UsageError:
        printError(options.error);
        print(stderr, CliText::text("Try 'darvio --help' for more information.\n"));
        return CliRun::BadInput;
    case CliOptions::Outcome::Run:
        break;
    }

    CliRun run(options);
    if (!run.prepare())
        return CliRun::BadInput;
    QObject::connect(&run, &CliRun::ended, qApp, &QCoreApplication::exit);
    run.start();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The engine's debug log (the window's diagnostics, with every rewritten text) is not the command line's
    // output; QT_LOGGING_RULES can still switch it on.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QCoreApplication::setApplicationName(QStringLiteral("darvio"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DARVIO_VERSION));
    surviveClosedOutput();
    // Before anything touches a file: writes in place that an earlier run (of either front end) left cut off
    // are put right, and the user told.
    const QString recoveryFolder = InterruptedWrites::standardFolder();
    RecoveryLines::print(InterruptedWrites::resolve(recoveryFolder));
    FileWriter::setRecoveryFolder(recoveryFolder);

    if (!argumentsAreText(argc, argv))
        return CliRun::BadInput;
    const int status = runCommand(QCoreApplication::arguments().mid(1));
    // Output that could not be written is a failure, also of a command that did all else (a run says so
    // itself, after its report).
    if (status == CliRun::AllDone && !outputError().isEmpty()) {
        printError(CliText::text("the output could not be written: ") + outputError());
        return CliRun::SomeFailed;
    }
    return status;
}
