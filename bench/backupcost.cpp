// What darvio --backup costs on corpus a (2,000 files of 64 KB, the twenty rules), as ratios to the same run
// without a backup, measured in alternation on fresh copies of the corpus:
//     darvio-backup-bench DARVIO [--reps N] [--copy-folder FOLDER]
// "link": the backup folder beside the corpus (same file system: second names); "copy": the backup folder in
// FOLDER (default /dev/shm, a tmpfs: copies, at memory speed, so a floor for copies to a disk).
#include "corpus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <unistd.h>

namespace {

// One stream serves all the output. It buffers, and Qt::endl flushes it, so a failure message is
// out before main returns.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct Sample
{
    double seconds = 0;
    int links = 0;
    int copies = 0;
    qint64 bytesCopied = 0; // the second names hold the old files themselves: nothing written for them
};

// Takes a copy because sorting reorders the values, and main later lists the runs in the order
// they ran. Seven values give the one at index 3, four give index 2, the upper of the middle pair.
// No values give 0, which is what the prune column shows for "none".
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Adds to the sample without resetting it and goes through every run folder under backupFolder, so
// runs left from before would be counted too. A run folder whose journal cannot be opened adds
// nothing.
void countKept(const QString& backupFolder, Sample* sample)
{
    for (const QString& run : QDir(backupFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile journal(backupFolder + QLatin1Char('/') + run + QStringLiteral("/journal.jsonl"));
        if (!journal.open(QIODevice::ReadOnly))
            continue;
        // A line feed at the end of the journal leaves an empty last piece. It parses to an empty
        // object, kept is then an empty string, and nothing is counted.
        for (const QByteArray& line : journal.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            const QString kept = record.value(QStringLiteral("kept")).toString();
            sample->links += kept == QLatin1String("link");
            sample->copies += kept == QLatin1String("copy");
            if (kept == QLatin1String("copy"))
                sample->bytesCopied += qint64(record.value(QStringLiteral("size")).toDouble());
        }
    }
}

// Returns true when darvio ended within ten minutes with exit code 0. An empty backupFolder means
// a run without --backup, whose counts stay 0.
bool runCase(const QString& darvio, const QString& rules, const QString& corpus, const QString& backupFolder,
             Sample* sample)
{
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("--rules"), rules, corpus};
    if (!backupFolder.isEmpty())
        arguments = QStringList{QStringLiteral("--backup"), backupFolder} + arguments;
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(darvio, arguments);
    const bool finished = process.waitForFinished(600000) && process.exitCode() == 0;
    // Read before the journals are parsed, so that work is not part of the time.
    sample->seconds = clock.nsecsElapsed() / 1e9;
    if (!finished)
        out() << "darvio failed: " << process.readAllStandardError() << Qt::endl;
    if (!backupFolder.isEmpty())
        countKept(backupFolder, sample);
    return finished;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int reps = 7;
    QString copyFolder = QStringLiteral("/dev/shm");
    QString darvio;
    // An option takes the next argument as its value by moving i on. Of several program names the
    // last one counts.
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--reps") && i + 1 < arguments.size())
            reps = arguments.at(++i).toInt();
        else if (arguments.at(i) == QLatin1String("--copy-folder") && i + 1 < arguments.size())
            copyFolder = arguments.at(++i);
        else
            darvio = arguments.at(i);
    }
    // toInt gives 0 for text that is no number, so "--reps abc" ends here as well.
    if (darvio.isEmpty() || reps < 1) {
        out() << "usage: darvio-backup-bench DARVIO [--reps N] [--copy-folder FOLDER]" << Qt::endl;
        return 2;
    }

    QTemporaryDir work;
    QTemporaryDir copies(copyFolder + QStringLiteral("/darvio-backup-bench-XXXXXX"));
    const QString pristine = work.filePath(QStringLiteral("pristine"));
    const QString rules = work.filePath(QStringLiteral("rules.tsv"));
    QString error;
    // Tested from left to right, so the corpus of 2,000 times 65,536 bytes, about 131 MB, is
    // generated only once both temporary folders exist.
    if (!work.isValid() || !copies.isValid() || !Corpus::generate(pristine, 2000, 64 * 1024, &error)) {
        out() << "cannot make the corpus: " << error << Qt::endl;
        return 1;
    }
    QFile ruleFile(rules);
    if (!ruleFile.open(QIODevice::WriteOnly))
        return 1;
    for (const Rule& rule : Corpus::rules())
        ruleFile.write(rule.first.toUtf8() + '\t' + rule.second.toUtf8() + '\n');
    // Closing writes out what QFile still buffers; darvio, a process of its own, could otherwise
    // find a short or empty rule file.
    ruleFile.close();

    const QStringList cases{QStringLiteral("none"), QStringLiteral("link"), QStringLiteral("copy")};
    QHash<QString, QVector<double>> seconds;
    QHash<QString, Sample> last;
    QHash<QString, QVector<double>> pruneSeconds;
    // Every repetition runs the three cases one after the other, so a machine that slows down over
    // time weighs on all of them alike.
    for (int rep = 0; rep < reps; ++rep) {
        for (const QString& name : cases) {
            const QString corpus = work.filePath(QStringLiteral("corpus"));
            const QString backups = name == QLatin1String("link") ? work.filePath(QStringLiteral("backups"))
                                    : name == QLatin1String("copy")
                                        ? copies.filePath(QStringLiteral("backups"))
                                        : QString();
            // Backups of the repetition before must be gone, or countKept would add their records
            // to this run's.
            if (!backups.isEmpty())
                QDir(backups).removeRecursively();
            // The run before has rewritten the corpus, so each run starts from a new copy, made
            // outside the timed part.
            if (!Corpus::copyFolder(pristine, corpus, &error)) {
                out() << "cannot copy the corpus: " << error << Qt::endl;
                return 1;
            }
            Sample sample;
            if (!runCase(darvio, rules, corpus, backups, &sample))
                return 1;
            seconds[name].append(sample.seconds);
            // Overwritten by every repetition: the counts in the table are those of the last one,
            // while the times come from all.
            last[name] = sample;
            if (!backups.isEmpty()) {
                // The old files a run keeps are deleted when their run is pruned instead of during the run.
                QElapsedTimer clock;
                clock.start();
                QProcess prune;
                prune.start(darvio, {QStringLiteral("backups"), backups, QStringLiteral("--prune"),
                                     QStringLiteral("0")});
                prune.waitForFinished(600000);
                pruneSeconds[name].append(clock.nsecsElapsed() / 1e9);
            }
        }
    }
    const double base = median(seconds.value(QStringLiteral("none")));
    out() << "corpus a, " << reps << " repetitions in alternation\n"
          << "case   median s   min s   x none   links  copies  MB copied  prune s\n";
    for (const QString& name : cases) {
        // Holds one time per repetition, and reps is at least 1 here, so min_element has a value
        // to point at.
        const QVector<double>& times = seconds[name];
        const Sample& sample = last[name];
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                     .arg(name, -5)
                     .arg(median(times), 9, 'f', 3)
                     .arg(*std::min_element(times.begin(), times.end()), 7, 'f', 3)
                     .arg(median(times) / base, 8, 'f', 3)
                     .arg(sample.links, 7)
                     .arg(sample.copies, 7)
                     .arg(sample.bytesCopied / 1e6, 10, 'f', 1)
                     .arg(median(pruneSeconds.value(name)), 8, 'f', 3);
    }
    out() << "all runs:";
    for (const QString& name : cases) {
        out() << "\n  " << name << ":";
        for (const double s : seconds.value(name))
            out() << ' ' << QString::number(s, 'f', 3);
    }
    out() << Qt::endl;
    return 0;
}
