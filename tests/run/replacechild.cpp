// A replace run as its own process, for tests that must kill it or run it as another user:
//     replacechild [--records] [--stream-from BYTES] KEYWORD REPLACEMENT FILE...
// --records: in-place writes keep their records where the front ends keep them, for the next start.
// --stream-from: files larger than BYTES are rewritten piece by piece.
// Prints "started" once the run has begun, then one line per file not done ("path<TAB>reason"); exits 0 when
// every file was done, 1 otherwise, 2 on wrong arguments.
#include "filewriter.h"
#include "interruptedwrites.h"
#include "replacerun.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--records")) {
        FileWriter::setRecoveryFolder(InterruptedWrites::standardFolder());
        arguments.removeFirst();
    }
    RewriteOptions options;
    if (arguments.value(0) == QLatin1String("--stream-from")) {
        options.streamFromBytes = arguments.value(1).toLongLong();
        arguments = arguments.mid(2);
    }
    if (arguments.size() < 3)
        return 2;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    options.codec = QTextCodec::codecForLocale();
    const RuleList rules{{arguments.at(0), arguments.at(1)}};
    QVector<ReplaceJob> jobs;
    for (const QString& path : arguments.mid(2))
        jobs.append({path, rules});

    ReplaceRun run;
    int reported = 0;
    QObject::connect(&run, &ReplaceRun::workerReported, &app, [&] {
        if (++reported == jobs.size())
            app.quit();
    });
    run.start(jobs, options);
    std::fputs("started\n", stdout);
    std::fflush(stdout);
    if (reported < jobs.size())
        app.exec();

    QTextStream out(stdout);
    for (const ReplaceRun::Failure& failure : run.failures())
        out << failure.filePath << '\t' << failure.reason << '\n';
    return run.failures().isEmpty() ? 0 : 1;
}
