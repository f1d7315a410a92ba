// darvio-bench: how fast Darvio rewrites files, as ratios against a plain byte-replacing program and sed
// measured in the same run, and how long the window takes for large lists and rule sets.
//
//   darvio-bench [--reps N] [--corpora abcde] [--with-sync] [--smoke]
//
// Every measurement runs in a fresh process of this program (started with --child), on a fresh copy of its
// corpus, so each reports its own time and peak memory and no case profits from another's caches.

#include "cases.h"
#include "corpus.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

struct CorpusSize
{
    char name;
    int files;
    qint64 bytesPerFile;
};

struct Options
{
    int repetitions = 5; // the machine is shared: fewer let one lucky or unlucky run decide the median
    QString corpora = QStringLiteral("abcde");
    bool withSync = false;
    bool smoke = false;
};

struct Row
{
    QString corpus;
    QString caseName;
    double median = 0;
    double peakMiB = 0;
    double overBaseMiB = 0;
    bool ratios = true;
    double guiCpuMedian = -1; // negative where the case has no GUI thread of its own
};

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// Child side: runs one case and prints "RESULT seconds peakKiB baseKiB guiCpuSeconds", or "ERROR reason".
int runChild(const QString& caseName, const QString& folder)
{
    const RuleList rules = Corpus::rules();
    Cases::Measured measured;
    if (caseName == QLatin1String("raw"))
        measured = Cases::raw(folder, rules, false);
    else if (caseName == QLatin1String("raw+sync"))
        measured = Cases::raw(folder, rules, true);
    else if (caseName == QLatin1String("sed"))
        measured = Cases::sed(folder, rules);
    else if (caseName == QLatin1String("engine"))
        measured = Cases::engine(folder, rules);
    else if (caseName == QLatin1String("run"))
        measured = Cases::replaceRun(folder, rules);
    else if (caseName.startsWith(QLatin1String("darvio")))
        measured = Cases::window(folder, rules);
    else if (caseName == QLatin1String("import"))
        measured = Cases::importFolder(folder);
    else if (caseName == QLatin1String("mode2"))
        measured = Cases::mode2Columns(folder);
    else if (caseName == QLatin1String("ruletext"))
        measured = Cases::ruleText(folder.toInt());
    else
        measured.error = QStringLiteral("unknown case ") + caseName;
    if (!measured.error.isEmpty()) {
        out() << "ERROR " << measured.error << Qt::endl;
        return 1;
    }
    out() << "RESULT " << QString::number(measured.seconds, 'f', 6) << ' ' << measured.peakKiB << ' '
          << measured.baseKiB << ' ' << QString::number(measured.guiCpuSeconds, 'f', 6) << Qt::endl;
    return 0;
}

bool needsWindow(const QString& caseName)
{
    return caseName.startsWith(QLatin1String("darvio")) || caseName == QLatin1String("import") ||
           caseName == QLatin1String("mode2") || caseName == QLatin1String("ruletext");
}

class Driver
{
public:
    Driver(const Options& options, const QString& root) : m_options(options), m_root(root)
    {
        QDir().mkpath(m_root + QStringLiteral("/home"));
        QDir().mkpath(m_root + QStringLiteral("/runtime"));
        QFile::setPermissions(m_root + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool prepare(const CorpusSize& size);
    bool measureCorpus(const CorpusSize& size);
    bool measureInterface(const QString& corpus, const QString& caseName, const QString& argument);
    void printTable() const;
    QString summary() const;

private:
    QString pristine(char corpus) const
    {
        return m_root + QStringLiteral("/pristine-") + QLatin1Char(corpus);
    }
    QString work(char corpus, const QString& caseName) const
    {
        return m_root + QStringLiteral("/work-") + QLatin1Char(corpus) + QLatin1Char('-') + caseName;
    }
    bool runCase(const QString& caseName, const QString& argument, Cases::Measured* measured);
    void addRow(const QString& corpus, const QString& caseName, const QVector<Cases::Measured>& runs,
                bool ratios);
    const Row* find(const QString& corpus, const QString& caseName) const;

    Options m_options;
    QString m_root;
    QVector<Row> m_rows;
};

bool Driver::prepare(const CorpusSize& size)
{
    if (QDir(pristine(size.name)).exists())
        return true;
    QString error;
    if (!Corpus::generate(pristine(size.name), size.files, size.bytesPerFile, &error)) {
        out() << "cannot make corpus " << size.name << ": " << error << Qt::endl;
        return false;
    }
    return true;
}

bool Driver::runCase(const QString& caseName, const QString& argument, Cases::Measured* measured)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The debug log as a user switches it: off, or on for the one case that shows its cost.
    const bool log = caseName == QLatin1String("darvio+log");
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       log ? QStringLiteral("default.debug=true") : QStringLiteral("default.debug=false"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/runtime"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(m_root + QStringLiteral("/home")); // where the window keeps its settings
    // The offscreen platform's chatter stays out of the table; it is shown when a case fails.
    const QString errorLog =
        m_root + (log ? QStringLiteral("/home/debug.log") : QStringLiteral("/home/stderr.log"));
    child.setStandardErrorFile(errorLog);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), caseName, argument});
    if (!child.waitForFinished(-1)) {
        out() << caseName << ": the child process did not run" << Qt::endl;
        return false;
    }
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.value(0) == QLatin1String("RESULT") && fields.size() == 5 && child.exitCode() == 0) {
            measured->seconds = fields.at(1).toDouble();
            measured->peakKiB = fields.at(2).toLongLong();
            measured->baseKiB = fields.at(3).toLongLong();
            measured->guiCpuSeconds = fields.at(4).toDouble();
            return true;
        }
    }
    out() << caseName << " failed: " << lines.join(QLatin1Char(' ')).trimmed() << Qt::endl;
    QFile errors(errorLog);
    if (errors.open(QIODevice::ReadOnly))
        out() << QString::fromUtf8(errors.readAll().right(4000)) << Qt::endl;
    return false;
}

bool Driver::measureCorpus(const CorpusSize& size)
{
    const QString corpus(QLatin1Char(size.name));
    QStringList caseNames{QStringLiteral("raw"), QStringLiteral("sed"), QStringLiteral("darvio")};
    if (size.name == 'a')
        caseNames << QStringLiteral("darvio+log");
    caseNames << QStringLiteral("run") << QStringLiteral("engine");
    if (m_options.withSync)
        caseNames << QStringLiteral("raw+sync");
    QVector<QVector<Cases::Measured>> runs(caseNames.size());
    for (int repetition = 0; repetition < m_options.repetitions; ++repetition) {
        for (int i = 0; i < caseNames.size(); ++i) {
            const QString folder = work(size.name, caseNames.at(i));
            QString error;
            if (!Corpus::copyFolder(pristine(size.name), folder, &error)) {
                out() << "cannot copy corpus " << corpus << ": " << error << Qt::endl;
                return false;
            }
            Cases::Measured measured;
            if (!runCase(caseNames.at(i), folder, &measured))
                return false;
            runs[i].append(measured);
        }
    }
    for (int i = 0; i < caseNames.size(); ++i)
        addRow(corpus, caseNames.at(i), runs.at(i), true);

    // Every way must have written the same bytes, and every file must have changed.
    const QString reference = work(size.name, QStringLiteral("sed"));
    QString problem = Corpus::checkAllChanged(pristine(size.name), reference);
    for (int i = 0; problem.isEmpty() && i < caseNames.size(); ++i) {
        if (caseNames.at(i) != QLatin1String("sed"))
            problem = Corpus::compareFolders(reference, work(size.name, caseNames.at(i)));
    }
    for (const QString& caseName : caseNames)
        QDir(work(size.name, caseName)).removeRecursively();
    if (!problem.isEmpty()) {
        out() << "MISMATCH in corpus " << corpus << ": " << problem << Qt::endl;
        return false;
    }
    return true;
}

bool Driver::measureInterface(const QString& corpus, const QString& caseName, const QString& argument)
{
    QVector<Cases::Measured> runs;
    for (int repetition = 0; repetition < m_options.repetitions; ++repetition) {
        Cases::Measured measured;
        if (!runCase(caseName, argument, &measured))
            return false;
        runs.append(measured);
    }
    addRow(corpus, caseName, runs, false);
    return true;
}

void Driver::addRow(const QString& corpus, const QString& caseName, const QVector<Cases::Measured>& runs,
                    bool ratios)
{
    Row row{corpus, caseName, 0, 0, 0, ratios};
    QVector<double> seconds;
    QVector<double> guiCpu;
    for (const Cases::Measured& run : runs) {
        seconds << run.seconds;
        if (run.guiCpuSeconds >= 0)
            guiCpu << run.guiCpuSeconds;
        row.peakMiB = std::max(row.peakMiB, double(run.peakKiB) / 1024);
        row.overBaseMiB = std::max(row.overBaseMiB, double(run.peakKiB - run.baseKiB) / 1024);
    }
    row.median = median(seconds);
    if (!guiCpu.isEmpty())
        row.guiCpuMedian = median(guiCpu);
    m_rows.append(row);
    out() << "  " << corpus << ' ' << caseName << ' ' << QString::number(row.median, 'f', 3) << " s"
          << Qt::endl;
}

const Row* Driver::find(const QString& corpus, const QString& caseName) const
{
    for (const Row& row : m_rows) {
        if (row.corpus == corpus && row.caseName == caseName)
            return &row;
    }
    return nullptr;
}

void Driver::printTable() const
{
    out() << Qt::endl
          << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                 .arg(QStringLiteral("corpus"), -7)
                 .arg(QStringLiteral("case"), -11)
                 .arg(QStringLiteral("median s"), 9)
                 .arg(QStringLiteral("x raw"), 7)
                 .arg(QStringLiteral("x sed"), 7)
                 .arg(QStringLiteral("peak MB"), 8)
                 .arg(QStringLiteral("+run MB"), 8)
                 .arg(QStringLiteral("GUI cpu s"), 10)
          << Qt::endl;
    for (const Row& row : m_rows) {
        const Row* raw = find(row.corpus, QStringLiteral("raw"));
        const Row* sed = find(row.corpus, QStringLiteral("sed"));
        auto ratio = [&](const Row* base) {
            return row.ratios && base && base->median > 0 ? QString::number(row.median / base->median, 'f', 2)
                                                          : QStringLiteral("-");
        };
        const QString guiCpu =
            row.guiCpuMedian >= 0 ? QString::number(row.guiCpuMedian, 'f', 3) : QStringLiteral("-");
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                     .arg(row.corpus, -7)
                     .arg(row.caseName, -11)
                     .arg(QString::number(row.median, 'f', 3), 9)
                     .arg(ratio(raw), 7)
                     .arg(ratio(sed), 7)
                     .arg(QString::number(row.peakMiB, 'f', 0), 8)
                     .arg(QString::number(row.overBaseMiB, 'f', 0), 8)
                     .arg(guiCpu, 10)
              << Qt::endl;
    }
}

QString Driver::summary() const
{
    const Row* darvio = find(QStringLiteral("a"), QStringLiteral("darvio"));
    const Row* raw = find(QStringLiteral("a"), QStringLiteral("raw"));
    const Row* sed = find(QStringLiteral("a"), QStringLiteral("sed"));
    if (!darvio || !raw || !sed)
        return QString();
    return QStringLiteral("corpus a: darvio/raw %1, darvio/sed %2")
        .arg(QString::number(darvio->median / raw->median, 'f', 2),
             QString::number(darvio->median / sed->median, 'f', 2));
}

int runDriver(const Options& options)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sed")).isEmpty()) {
        out() << "SKIPPED: sed not found" << Qt::endl;
        return 77;
    }
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/darvio-bench-XXXXXX"));
    if (!root.isValid()) {
        out() << "no temporary folder" << Qt::endl;
        return 1;
    }
    const QVector<CorpusSize> sizes =
        options.smoke
            ? QVector<CorpusSize>{{'a', 20, 4096}, {'b', 2, 256 * 1024}, {'c', 40, 512}}
            : QVector<CorpusSize>{{'a', 2000, 64 * 1024}, {'b', 20, 20 * 1024 * 1024}, {'c', 20000, 2048}};
    const int ruleLines = options.smoke ? 200 : 5000;
    Driver driver(options, root.path());
    for (const CorpusSize& size : sizes) {
        const bool wanted = options.corpora.contains(QLatin1Char(size.name));
        // The interface cases (d) take the files of corpora a and c.
        const bool neededByD = options.corpora.contains(QLatin1Char('d')) && size.name != 'b';
        if (!wanted && !neededByD)
            continue;
        if (!driver.prepare(size))
            return 1;
        out() << "corpus " << size.name << ": " << size.files << " files of " << size.bytesPerFile << " bytes"
              << Qt::endl;
        if (wanted && !driver.measureCorpus(size))
            return 1;
    }
    if (options.corpora.contains(QLatin1Char('d'))) {
        if (!driver.measureInterface(QStringLiteral("d"), QStringLiteral("import"),
                                     root.path() + QStringLiteral("/pristine-c")) ||
            !driver.measureInterface(QStringLiteral("d"), QStringLiteral("mode2"),
                                     root.path() + QStringLiteral("/pristine-a")))
            return 1;
    }
    if (options.corpora.contains(QLatin1Char('e')) &&
        !driver.measureInterface(QStringLiteral("e"), QStringLiteral("ruletext"), QString::number(ruleLines)))
        return 1;
    driver.printTable();
    const QString summary = driver.summary();
    if (!summary.isEmpty())
        out() << summary << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        const QString caseName = QString::fromLocal8Bit(argv[2]);
        const QString argument = QString::fromLocal8Bit(argv[3]);
        if (needsWindow(caseName)) {
            QApplication app(argc, argv);
            return runChild(caseName, argument);
        }
        QCoreApplication app(argc, argv);
        return runChild(caseName, argument);
    }

    QCoreApplication app(argc, argv);
    Options options;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--smoke")) {
            options.smoke = true;
            options.repetitions = 1;
        } else if (argument == QLatin1String("--reps") && i + 1 < arguments.size()) {
            options.repetitions = std::max(1, arguments.at(++i).toInt());
        } else if (argument == QLatin1String("--corpora") && i + 1 < arguments.size()) {
            options.corpora = arguments.at(++i);
        } else if (argument == QLatin1String("--with-sync")) {
            options.withSync = true;
        } else {
            out() << "usage: darvio-bench [--reps N] [--corpora abcde] [--with-sync] [--smoke]" << Qt::endl;
            return 2;
        }
    }
    return runDriver(options);
}
