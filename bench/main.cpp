// darvio-bench: how fast Darvio rewrites files, as ratios against copying the files, a plain byte-replacing
// program and sed measured in the same run, and how long the window takes for large lists and rule sets.
//
//   darvio-bench [--reps N] [--corpora abcdefgh] [--with-sync] [--smoke]
//
// Every measurement runs in a fresh process of this program (started with --child), on a fresh copy of its
// corpus, so each reports its own time and peak memory and no case profits from another's caches.

#include "cases.h"
#include "corpus.h"
#include "rewrite.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// One corpus to make and measure. The name is more than a label: it ends the folder names and
// picks out the special treatment of a, f and g in prepare() and measureCorpus(). An entry that
// leaves codecName out is a UTF-8 corpus.
struct CorpusSize
{
    char name;
    int files;
    qint64 bytesPerFile;
    const char* codecName = "UTF-8"; // the files' encoding, and the one Darvio is set to
};

// What the command line chose. main() fills it, the driver keeps a copy, and a child process gets
// none of it: what a case needs goes through its own arguments.
struct Options
{
    int repetitions = 5; // the machine is shared: fewer let one lucky or unlucky run decide the median
    QString corpora = QStringLiteral("abcdefgh");
    bool withSync = false;
    bool smoke = false;
};

// One line of the final table. Corpus and case name together are the key find() searches by, so a
// renamed case also has to be renamed in summary().
struct Row
{
    QString corpus;
    QString caseName;
    double median = 0;
    double peakMiB = 0;
    double overBaseMiB = 0;
    // False prints "-" in the three ratio columns. It does not keep summary() from dividing this
    // row's median by another's, as it does for corpus h.
    bool ratios = true;
    double guiCpuMedian = -1; // negative where the case has no GUI thread of its own
    double stallMedian = -1;  // negative where the case has no event loop of its own
    double stallMax = -1;
};

// One stream on stdout for the driver and for a child. In a child, stdout is the pipe runCase()
// reads, and Qt::endl flushes, so a finished line is not left in the buffer.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Takes its own copy because it sorts. An odd count gives the middle value, an even one the mean
// of the two middle ones: 4, 1, 2, 3 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. The list
// must not be empty, which would read at index -1; addRow() checks the optional figures first, and
// the repetitions are at least 1.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// Child side: runs one case and prints "RESULT seconds peakKiB baseKiB guiCpuSeconds longestStallMs", or
// "ERROR reason".
int runChild(const QString& caseName, const QString& folder, const QByteArray& codecName)
{
    // Built anew in each child, so the command line has to carry just the case name, one argument
    // and the encoding.
    const RuleList rules = Corpus::rules();
    Cases::Measured measured;
    // The names are those measureCorpus(), measureInterface() and measureLengthening() pass on.
    // Further down, whatever starts with "darvio" runs the window, and only "darvio-nobackup"
    // passes false as the last argument; "darvio+log" differs from "darvio" by the environment
    // runCase() sets. For "ruletext" the folder argument is a number of lines.
    if (caseName == QLatin1String("copy"))
        measured = Cases::copy(folder);
    else if (caseName == QLatin1String("raw"))
        measured = Cases::raw(folder, rules, false);
    else if (caseName == QLatin1String("raw+sync"))
        measured = Cases::raw(folder, rules, true);
    else if (caseName == QLatin1String("sed"))
        measured = Cases::sed(folder, rules);
    else if (caseName == QLatin1String("perl"))
        measured = Cases::perl(folder, rules);
    else if (caseName == QLatin1String("cli"))
        measured = Cases::commandLine(folder, rules, codecName);
    else if (caseName == QLatin1String("cli-lengthening"))
        measured = Cases::commandLine(folder, Corpus::lengtheningRules(), codecName);
    else if (caseName == QLatin1String("engine"))
        measured = Cases::engine(folder, rules, codecName, false);
    else if (caseName == QLatin1String("engine/text"))
        measured = Cases::engine(folder, rules, codecName, true);
    else if (caseName == QLatin1String("convert"))
        measured = Cases::convert(folder, codecName);
    else if (caseName == QLatin1String("iconv"))
        measured = Cases::iconv(folder, codecName);
    else if (caseName == QLatin1String("run"))
        measured = Cases::replaceRun(folder, rules, codecName);
    else if (caseName == QLatin1String("run-auto"))
        measured = Cases::replaceRun(folder, rules, codecName, true);
    else if (caseName == QLatin1String("cli-dry"))
        measured = Cases::commandLineDryRun(folder, rules, codecName);
    else if (caseName == QLatin1String("preview"))
        measured = Cases::preview(folder, rules, codecName);
    else if (caseName.startsWith(QLatin1String("darvio")))
        measured = Cases::window(folder, rules, codecName, caseName != QLatin1String("darvio-nobackup"));
    else if (caseName == QLatin1String("import"))
        measured = Cases::importFolder(folder);
    else if (caseName == QLatin1String("mode2"))
        measured = Cases::mode2Columns(folder);
    else if (caseName == QLatin1String("ruletext"))
        measured = Cases::ruleText(folder.toInt());
    else
        measured.error = QStringLiteral("unknown case ") + caseName;
    // The reason goes to stdout, where runCase() finds no RESULT line and prints what it did get.
    // The exit code 1 alone would make it refuse the run as well.
    if (!measured.error.isEmpty()) {
        out() << "ERROR " << measured.error << Qt::endl;
        return 1;
    }
    // runCase() splits this line at single spaces and wants exactly six fields, so a new figure
    // must be added on both sides. A negative GUI or stall figure is passed on as it is; addRow()
    // leaves it out.
    out() << "RESULT " << QString::number(measured.seconds, 'f', 6) << ' ' << measured.peakKiB << ' '
          << measured.baseKiB << ' ' << QString::number(measured.guiCpuSeconds, 'f', 6) << ' '
          << QString::number(measured.longestStallMs, 'f', 3) << Qt::endl;
    return 0;
}

// Copying changes nothing, and neither does a dry run.
bool writesNothing(const QString& caseName)
{
    // checkOutput() compares the cases named here with the untouched corpus, so a case that writes
    // its result into the folder must not be added.
    return caseName == QLatin1String("copy") || caseName == QLatin1String("preview") ||
           caseName == QLatin1String("cli-dry");
}

// Converting to UTF-8 applies no rule.
bool convertsOnly(const QString& caseName)
{
    // checkOutput() holds these cases against the converted corpus that prepareConversion() made,
    // not against the rewritten one.
    return caseName == QLatin1String("convert") || caseName == QLatin1String("iconv");
}

// Decides in main() whether the child gets a QApplication or a QCoreApplication. A new case that
// creates widgets has to be named here, since Qt aborts when a widget is made without a
// QApplication.
bool needsWindow(const QString& caseName)
{
    return caseName.startsWith(QLatin1String("darvio")) || caseName == QLatin1String("preview") ||
           caseName == QLatin1String("import") || caseName == QLatin1String("mode2") ||
           caseName == QLatin1String("ruletext");
}

// Corpus g, one file of 3 GiB, is made once and kept: in the folder "data" beside this program, or in the
// folder DARVIO_BENCH_DATA names.
QString dataFolder()
{
    // Unset and set to nothing both come back empty here, and both choose the folder beside the
    // program.
    const QString chosen = qEnvironmentVariable("DARVIO_BENCH_DATA");
    return chosen.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/data") : chosen;
}

// The repeated block of corpus g: large enough that no cache holds a few of them.
const qint64 largeBlockBytes = 4 * 1024 * 1024;

// Runs the cases and collects their rows. prepare() must come before measureCorpus() for the same
// corpus, because the latter copies the folder the former made; printTable() and summary() read
// the rows gathered until then. A bool method has already printed the reason when it returns
// false, and runDriver() then stops.
class Driver
{
public:
    Driver(const Options& options, const QString& root) : m_options(options), m_root(root)
    {
        // Every child starts with "home" as its working directory and is told to use both folders,
        // so they have to exist before the first runCase().
        QDir().mkpath(m_root + QStringLiteral("/home"));
        QDir().mkpath(m_root + QStringLiteral("/runtime"));
        // The XDG rules want the runtime folder open to its owner alone, and Qt warns about one
        // with other permissions.
        QFile::setPermissions(m_root + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool prepare(const CorpusSize& size);
    bool measureCorpus(const CorpusSize& size);
    bool measureInterface(const QString& corpus, const QString& caseName, const QString& argument);
    bool measureLengthening(qint64 utf16Bytes);
    bool prepareConversion(const CorpusSize& size);
    void printTable() const;
    QStringList summary() const;

private:
    // Corpus g lies outside the temporary root, so its file outlives the run. For the others the
    // result is like <root>/pristine-a, a name runDriver() spells out itself for the interface
    // cases: change both together.
    QString pristine(char corpus) const
    {
        return (corpus == 'g' ? dataFolder() : m_root) + QStringLiteral("/pristine-") + QLatin1Char(corpus);
    }
    // One folder for each corpus and case, such as <root>/work-a-raw. The repetitions of a case
    // share it, so the output that gets checked is that of the last one.
    QString work(char corpus, const QString& caseName) const
    {
        return m_root + QStringLiteral("/work-") + QLatin1Char(corpus) + QLatin1Char('-') + caseName;
    }
    // Filled by prepare() for a corpus in another encoding than UTF-8. A UTF-8 corpus has no such
    // folder; sed's output takes its place.
    QString expected(char corpus) const
    {
        return m_root + QStringLiteral("/expected-") + QLatin1Char(corpus);
    }
    QString convertedExpected(char corpus) const { return expected(corpus) + QStringLiteral("-utf8"); }
    bool runCase(const QString& caseName, const QString& argument, Cases::Measured* measured,
                 const char* codecName = "UTF-8");
    bool checkOutput(const CorpusSize& size, const QStringList& caseNames);
    bool prepareLarge(const CorpusSize& size);
    QString checkLargeOutput() const;
    void addRow(const QString& corpus, const QString& caseName, const QVector<Cases::Measured>& runs,
                bool ratios);
    // Points into m_rows, so the pointer holds until the next addRow(), which may move the rows.
    // Null when that case has not run.
    const Row* find(const QString& corpus, const QString& caseName) const;

    Options m_options;
    QString m_root;
    QVector<Row> m_rows;
    QByteArray m_largeBlock; // corpus g's, and how many times its file holds it
    int m_largeBlocks = 0;
    // Set by prepareLarge() when there is too little room. prepare() still succeeds then, so the
    // other corpora are measured, and measureCorpus() passes over g.
    bool m_largeSkipped = false;
};

bool Driver::prepare(const CorpusSize& size)
{
    if (size.name == 'g')
        return prepareLarge(size);
    // The root is a new temporary folder in each run, so a folder found here was made earlier in
    // this same run.
    if (QDir(pristine(size.name)).exists())
        return true;
    QTextCodec* const codec = QTextCodec::codecForName(size.codecName);
    // 106 is the number IANA gives UTF-8. Asking the codec rather than comparing names would also
    // recognise another spelling of the name.
    const bool utf8 = codec->mibEnum() == 106;
    QString error;
    if (!Corpus::generate(pristine(size.name), size.files, size.bytesPerFile, &error,
                          utf8 ? nullptr : codec)) {
        out() << "cannot make corpus " << size.name << ": " << error << Qt::endl;
        return false;
    }
    if (utf8)
        return true;
    // In another encoding, sed's bytes are no reference (a keyword can match the second byte of a
    // character): the way through the text is.
    const RuleList rules = Corpus::rules();
    // A character the encoding lacks would be written as some substitute, and the reference made
    // below would then hold other text than the rules say. Both sides of a rule are tested, as
    // both the keyword and its replacement have to exist in the files.
    for (const Rule& rule : rules) {
        if (!codec->canEncode(rule.first) || !codec->canEncode(rule.second)) {
            out() << "corpus " << size.name << ": a rule the encoding lacks: " << rule.first << Qt::endl;
            return false;
        }
    }
    // The rewriting function can hand back bytes but no error, so a file that is not valid text is
    // remembered here. Once false it stays false, whatever the later files give.
    bool allText = true;
    const bool done = Corpus::transform(
        pristine(size.name), expected(size.name),
        [&](const QByteArray& content) {
            // This makes the folder expected() names, the reference checkOutput() later holds the
            // cases against.
            const Rewrite::Result result = Rewrite::viaText(content, rules, codec, false);
            allText = allText && result.error == FileText::Error::None;
            return result.bytes;
        },
        &error);
    if (!done || !allText) {
        out() << "cannot rewrite corpus " << size.name << " through the text: " << error << Qt::endl;
        return false;
    }
    return true;
}

// The file is made once. Each case then needs room for a copy of it and for its new content beside it.
bool Driver::prepareLarge(const CorpusSize& size)
{
    // Needed even when the file is already there: the count of blocks, the size test below and
    // checkLargeOutput() all rest on it.
    m_largeBlock = Corpus::block(largeBlockBytes);
    // Rounds up, so the file is at least as large as asked. A block of 4194310 bytes goes 767
    // times and a part into 3221225472, which makes 768 blocks and 3221230080 bytes, 4608 more
    // than asked.
    m_largeBlocks = int((size.bytesPerFile + m_largeBlock.size() - 1) / m_largeBlock.size());
    // Widened before multiplying: the product is past what a 32-bit int holds.
    const qint64 bytes = qint64(m_largeBlock.size()) * m_largeBlocks;
    const QString file = pristine('g') + QStringLiteral("/f00000.txt");
    // The length is the only test of a kept file. A missing one counts as 0 bytes and one cut
    // short by an interrupted run is too small, so both are written anew, as is a file made with a
    // block of another total length. Different content of the same length would not be noticed
    // here, though the comparison of the copy would report it.
    const bool made = QFileInfo(file).size() == bytes;
    // One GiB that stays free beyond what the files themselves take.
    const qint64 margin = qint64(1) << 30;
    // The folder has to exist before its disk is asked for: QStorageInfo has nothing to report
    // about a path that is not there.
    QDir().mkpath(dataFolder());
    const qint64 dataFree = QStorageInfo(dataFolder()).bytesAvailable();
    const qint64 workFree = QStorageInfo(m_root).bytesAvailable();
    // On one disk both needs draw on the same free space, so they must be added up; on two disks
    // each is tested on its own.
    const bool sameDisk = QStorageInfo(dataFolder()).device() == QStorageInfo(m_root).device();
    const qint64 forData = made ? 0 : bytes;
    const qint64 forWork = 2 * bytes + margin;
    // With a file of 3 GiB, one disk needs 3 + 7 = 10 GiB free the first time and 7 once the file
    // is kept. Two disks need 3 + 1 = 4 for the data and 7 for the work, and with the file in
    // place the data disk still needs the margin of 1.
    if ((sameDisk && workFree < forData + forWork) || dataFree < forData + margin || workFree < forWork) {
        out() << "corpus g: skipped: " << (workFree >> 20) << " MiB free for the cases, " << (dataFree >> 20)
              << " MiB in " << dataFolder() << "; it needs " << ((forData + forWork) >> 20) << " MiB"
              << Qt::endl;
        // Too little room is no failure: true lets the run go on with the other corpora.
        m_largeSkipped = true;
        return true;
    }
    QString error;
    if (!made) {
        out() << "corpus g: writing " << file << " (once)" << Qt::endl;
        if (!Corpus::generateRepeated(file, m_largeBlock, m_largeBlocks, &error)) {
            out() << "cannot make corpus g: " << error << Qt::endl;
            return false;
        }
    }
    return true;
}

// Compared block by block: neither file fits in memory whole.
QString Driver::checkLargeOutput() const
{
    // The rules are applied to one block in memory, and the large file must then be that result
    // repeated m_largeBlocks times. The case names below must be ones measureCorpus() runs for g,
    // since their work folders are read.
    const QString name = QStringLiteral("/f00000.txt");
    QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    const Rewrite::Result expected = Rewrite::viaText(m_largeBlock, Corpus::rules(), utf8, false);
    // If the rules left the block alone, a run that wrote nothing would pass the comparison below.
    // That is reported as a problem rather than taken as success.
    if (expected.error != FileText::Error::None || expected.bytes == m_largeBlock)
        return QStringLiteral("corpus g's block is not changed by the rules");
    // The copy is held against the untouched block, which also shows that the kept file still has
    // the content it should.
    const QString copied =
        Corpus::checkRepeated(work('g', QStringLiteral("copy")) + name, m_largeBlock, m_largeBlocks);
    if (!copied.isEmpty())
        return copied;
    return Corpus::checkRepeated(work('g', QStringLiteral("darvio")) + name, expected.bytes, m_largeBlocks);
}

// Starts this program again for one case, waits for it and reads its figures from its stdout.
// measured is filled only when the result is true. The codec name matters to the child alone,
// which hands it to the cases that take one.
bool Driver::runCase(const QString& caseName, const QString& argument, Cases::Measured* measured,
                     const char* codecName)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the window cases run on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The debug log as a user switches it: off, or on for the one case that shows its cost.
    const bool log = caseName == QLatin1String("darvio+log");
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       log ? QStringLiteral("default.debug=true") : QStringLiteral("default.debug=false"));
    // Keeps the settings of whoever runs the benchmark out of the measurements, and the benchmark
    // out of those settings.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/home"));
    // The window keeps every run in its application data: on the corpus's file system, not the user's.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/runtime"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(m_root + QStringLiteral("/home")); // where the window keeps its settings
    // The offscreen platform's chatter stays out of the table; it is shown when a case fails.
    const QString errorLog =
        m_root + (log ? QStringLiteral("/home/debug.log") : QStringLiteral("/home/stderr.log"));
    // The file is emptied at each start, so what is shown after a failure comes from the failing
    // case and not from an earlier one.
    child.setStandardErrorFile(errorLog);
    // main() recognises a child by exactly these four arguments in this order.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), caseName, argument, QString::fromLatin1(codecName)});
    // No time limit, as a large corpus can take minutes; the default would give up after 30
    // seconds. False here usually means the program could not be started. One that crashed counts
    // as finished and is caught below by its missing RESULT line.
    const bool ran = child.waitForFinished(-1);
    // The runs the window kept hold the corpus's old contents: gone with the case, so no case finds
    // another's.
    QDir(m_root + QStringLiteral("/home/darvio-bench")).removeRecursively();
    if (!ran) {
        out() << caseName << ": the child process did not run" << Qt::endl;
        return false;
    }
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Looks through all lines, so other output on stdout does no harm. "RESULT 1.250000 20480
    // 10240 -1.000000 -1.000" has the six fields wanted: 1.25 s, a peak of 20480 KiB over a base
    // of 10240, and two figures the case does not have.
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.value(0) == QLatin1String("RESULT") && fields.size() == 6 && child.exitCode() == 0) {
            measured->seconds = fields.at(1).toDouble();
            measured->peakKiB = fields.at(2).toLongLong();
            measured->baseKiB = fields.at(3).toLongLong();
            measured->guiCpuSeconds = fields.at(4).toDouble();
            measured->longestStallMs = fields.at(5).toDouble();
            return true;
        }
    }
    out() << caseName << " failed: " << lines.join(QLatin1Char(' ')).trimmed() << Qt::endl;
    // Just the last 4000 bytes, where the cause of a failure tends to stand; the debug log can be
    // far longer than a terminal should show.
    QFile errors(errorLog);
    if (errors.open(QIODevice::ReadOnly))
        out() << QString::fromUtf8(errors.readAll().right(4000)) << Qt::endl;
    return false;
}

// Runs the cases of one corpus, adds a row for each, then compares what they wrote. A mismatch
// returns false just as a failed case does, so figures of a wrong result never reach the table.
bool Driver::measureCorpus(const CorpusSize& size)
{
    if (size.name == 'g' && m_largeSkipped)
        return true;
    const QString corpus(QLatin1Char(size.name));
    const bool utf8 = QTextCodec::codecForName(size.codecName)->mibEnum() == 106;
    QStringList caseNames{QStringLiteral("copy")};
    const bool large = size.name == 'g';
    // Both work on bytes, so they take part where the files are UTF-8. checkOutput() tells a UTF-8
    // corpus by finding "sed" in this list.
    if (utf8 && !large)
        caseNames << QStringLiteral("raw") << QStringLiteral("sed");
    caseNames << QStringLiteral("darvio");
    if (size.name == 'a') {
        caseNames << QStringLiteral("darvio-nobackup") << QStringLiteral("darvio+log")
                  << QStringLiteral("cli") << QStringLiteral("preview") << QStringLiteral("cli-dry");
        if (utf8)
            caseNames << QStringLiteral("perl");
    }
    if (!large)
        caseNames << QStringLiteral("run") << QStringLiteral("engine");
    // Corpus f is converted to UTF-8 as well, without rules, in turn with the other cases.
    const bool converts = size.name == 'f';
    if (converts) {
        // The reference is made before any case is timed, and checkOutput() needs it for the two
        // cases added here.
        if (!prepareConversion(size))
            return false;
        caseNames << QStringLiteral("convert") << QStringLiteral("iconv");
    }
    if (!utf8)
        caseNames << QStringLiteral("engine/text");
    // The same files with their encoding found from their bytes, the one named only the fallback.
    if (size.name == 'f')
        caseNames << QStringLiteral("run-auto");
    if (m_options.withSync && utf8)
        caseNames << QStringLiteral("raw+sync");
    // runs[i] belongs to caseNames[i], so the list of names must be complete by now.
    QVector<QVector<Cases::Measured>> runs(caseNames.size());
    // Three copies of 3 GiB and a run over them take minutes: measured once.
    const int repetitions = large ? 1 : m_options.repetitions;
    // The repetitions are the outer loop, so the cases take turns: copy, raw, sed, then copy, raw,
    // sed again. A slow spell of the machine then falls on neighbouring cases alike instead of on
    // all runs of one, which would bend the ratios.
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (int i = 0; i < caseNames.size(); ++i) {
            const QString folder = work(size.name, caseNames.at(i));
            QString error;
            // A case rewrites its folder, so each run starts from the original files again. The
            // copying is not part of the time the case reports.
            if (!Corpus::copyFolder(pristine(size.name), folder, &error)) {
                out() << "cannot copy corpus " << corpus << ": " << error << Qt::endl;
                return false;
            }
            Cases::Measured measured;
            if (!runCase(caseNames.at(i), folder, &measured, size.codecName))
                return false;
            runs[i].append(measured);
        }
    }
    for (int i = 0; i < caseNames.size(); ++i)
        addRow(corpus, caseNames.at(i), runs.at(i), true);

    // Filled for g alone; the check runs inside the condition below, after the "large" test, so
    // the other corpora skip it.
    QString largeProblem;
    if (large && !(largeProblem = checkLargeOutput()).isEmpty())
        out() << "MISMATCH in corpus g: " << largeProblem << Qt::endl;
    const bool same = large ? largeProblem.isEmpty() : checkOutput(size, caseNames);
    // Only after the check, which reads these folders. They go on a mismatch too, so that the next
    // corpus has the room.
    for (const QString& caseName : caseNames)
        QDir(work(size.name, caseName)).removeRecursively();
    return same;
}

// Every way must have written the same bytes as sed (in UTF-8) or as the way through the text (in another
// encoding), and every file must have changed; copying must have changed nothing.
bool Driver::checkOutput(const CorpusSize& size, const QStringList& caseNames)
{
    const bool utf8 = caseNames.contains(QStringLiteral("sed"));
    // One folder stands for the right result, and the others are compared with it. If it is sed's,
    // the loop below leaves that case out rather than compare it with itself.
    const QString reference = utf8 ? work(size.name, QStringLiteral("sed")) : expected(size.name);
    // Testing the reference is enough: a case that must equal it has then changed every file as
    // well. Without this, cases that all did nothing would agree with one another.
    QString problem = Corpus::checkAllChanged(pristine(size.name), reference);
    // Ends at the first difference, so one message is printed for a corpus even when several cases
    // went wrong.
    for (int i = 0; problem.isEmpty() && i < caseNames.size(); ++i) {
        const QString& caseName = caseNames.at(i);
        if (writesNothing(caseName))
            problem = Corpus::compareFolders(pristine(size.name), work(size.name, caseName));
        else if (convertsOnly(caseName))
            problem = Corpus::compareFolders(convertedExpected(size.name), work(size.name, caseName));
        else if (caseName != QLatin1String("sed"))
            problem = Corpus::compareFolders(reference, work(size.name, caseName));
    }
    if (!problem.isEmpty())
        out() << "MISMATCH in corpus " << size.name << ": " << problem << Qt::endl;
    return problem.isEmpty();
}

// For the cases without a copy to compare with. The argument reaches the case unchanged, a folder
// or a number of lines; no working copy is made, so such a case is given the prepared corpus
// itself and must leave it as it is. The ratios are switched off because these corpora have no
// copy, raw or sed row.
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

// Corpus f converted to UTF-8 with no rules: what the program and iconv must both write, made through the
// text.
bool Driver::prepareConversion(const CorpusSize& size)
{
    const QString folder = convertedExpected(size.name);
    QTextCodec* const codec = QTextCodec::codecForName(size.codecName);
    QString error;
    // A folder that is already there ends the condition before transform() runs, so the conversion
    // is made once.
    if (QDir(folder).exists() ||
        Corpus::transform(
            pristine(size.name), folder,
            [codec](const QByteArray& content) { return codec->toUnicode(content).toUtf8(); }, &error))
        return true;
    out() << "cannot convert corpus " << size.name << " through the text: " << error << Qt::endl;
    return false;
}

// Corpus h: one text in two files, UTF-16 (little-endian, named, no mark) and UTF-8, each rewritten by the
// command line with the lengthening rule. Both must come out as the same text, and changed.
bool Driver::measureLengthening(qint64 utf16Bytes)
{
    // The first name is the row's case name, which summary() looks up to divide one by the other.
    // The second names the folders and is the encoding the child is told.
    const struct
    {
        const char* name;
        const char* codecName;
    } twins[] = {{"cli utf-16", "UTF-16LE"}, {"cli utf-8", "UTF-8"}};
    const QString name = QStringLiteral("/f00000.txt");
    QStringList outputs;
    {
        // Two bytes make one UTF-16 code unit, so 150000000 bytes ask for 75000000 units. The text
        // lives in this inner block so that its memory is given back before the first child is
        // measured.
        const QString text = Corpus::lengtheningText(utf16Bytes / 2);
        for (const auto& twin : twins) {
            const QString folder = m_root + QStringLiteral("/pristine-h-") + QLatin1String(twin.codecName);
            QDir().mkpath(folder);
            QFile file(folder + name);
            const QByteArray bytes = QTextCodec::codecForName(twin.codecName)->fromUnicode(text);
            // A full disk shows as a short count from write(), so the count is compared and not
            // just tested for an error.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                out() << "cannot make corpus h: " << file.errorString() << Qt::endl;
                return false;
            }
        }
    }
    out() << "corpus h: one file of " << utf16Bytes << " bytes in UTF-16, its text in UTF-8 beside it"
          << Qt::endl;
    for (const auto& twin : twins) {
        const QString pristine = m_root + QStringLiteral("/pristine-h-") + QLatin1String(twin.codecName);
        const QString work = m_root + QStringLiteral("/work-h-") + QLatin1String(twin.codecName);
        QVector<Cases::Measured> runs;
        // Here one encoding finishes its repetitions before the other starts, unlike the cases of
        // measureCorpus(), which take turns.
        for (int repetition = 0; repetition < m_options.repetitions; ++repetition) {
            QString error;
            if (!Corpus::copyFolder(pristine, work, &error)) {
                out() << "cannot copy corpus h: " << error << Qt::endl;
                return false;
            }
            Cases::Measured measured;
            if (!runCase(QStringLiteral("cli-lengthening"), work, &measured, twin.codecName))
                return false;
            runs.append(measured);
        }
        // No ratios, as corpus h has no copy, raw or sed row; the one ratio that matters is worked
        // out in summary().
        addRow(QStringLiteral("h"), QLatin1String(twin.name), runs, false);
        QFile before(pristine + name);
        QFile after(work + name);
        if (!before.open(QIODevice::ReadOnly) || !after.open(QIODevice::ReadOnly)) {
            out() << "cannot read corpus h's files" << Qt::endl;
            return false;
        }
        const QByteArray rewritten = after.readAll();
        // Needed beside the comparison of the two texts below: two files left as they were would
        // also hold the same text.
        if (rewritten == before.readAll()) {
            out() << "MISMATCH in corpus h: " << twin.name << " changed nothing" << Qt::endl;
            return false;
        }
        // Each output is decoded with its own encoding, since the bytes of the two files differ
        // even when the text is the same.
        outputs << QTextCodec::codecForName(twin.codecName)->toUnicode(rewritten);
        QDir(work).removeRecursively();
    }
    if (outputs.first() != outputs.last()) {
        out() << "MISMATCH in corpus h: the UTF-16 file and the UTF-8 file came out as different texts"
              << Qt::endl;
        return false;
    }
    return true;
}

// Turns the runs of one case into one row: the median of the times, but the largest memory and the
// longest stall. With peaks of 100, 120 and 110 MiB the row says 120.
void Driver::addRow(const QString& corpus, const QString& caseName, const QVector<Cases::Measured>& runs,
                    bool ratios)
{
    // The three fields not given here start at -1, which the table prints as "-". stallMax can
    // still begin from that value, as a real stall is 0 or more and replaces it.
    Row row{corpus, caseName, 0, 0, 0, ratios};
    QVector<double> seconds;
    QVector<double> guiCpu;
    QVector<double> stalls;
    for (const Cases::Measured& run : runs) {
        seconds << run.seconds;
        if (run.guiCpuSeconds >= 0)
            guiCpu << run.guiCpuSeconds;
        if (run.longestStallMs >= 0) {
            stalls << run.longestStallMs;
            row.stallMax = std::max(row.stallMax, run.longestStallMs);
        }
        row.peakMiB = std::max(row.peakMiB, double(run.peakKiB) / 1024);
        // The difference is taken within each run and then the largest kept. Peaks of 300 and 320
        // MiB over bases of 100 and 150 give 200, from the first run, not 320 - 100.
        row.overBaseMiB = std::max(row.overBaseMiB, double(run.peakKiB - run.baseKiB) / 1024);
    }
    row.median = median(seconds);
    if (!guiCpu.isEmpty())
        row.guiCpuMedian = median(guiCpu);
    if (!stalls.isEmpty())
        row.stallMedian = median(stalls);
    m_rows.append(row);
    out() << "  " << corpus << ' ' << caseName << ' ' << QString::number(row.median, 'f', 3) << " s"
          << Qt::endl;
}

const Row* Driver::find(const QString& corpus, const QString& caseName) const
{
    // A plain search is enough for the few rows there are. The callers have to expect null, as
    // --corpora and --smoke leave cases out.
    for (const Row& row : m_rows) {
        if (row.corpus == corpus && row.caseName == caseName)
            return &row;
    }
    return nullptr;
}

void Driver::printTable() const
{
    auto line = [](const QStringList& fields) {
        // One width for each column, in the order of the headings; a negative one aligns to the
        // left. A new column needs an entry here, or the loop reads past the end. Longer text is
        // not cut, it pushes the rest of its line to the right.
        static const int widths[] = {-7, -16, 9, 7, 7, 7, 8, 8, 10, 9, 7};
        QString text;
        for (int i = 0; i < fields.size(); ++i)
            text += (i ? QStringLiteral(" ") : QString()) + QStringLiteral("%1").arg(fields.at(i), widths[i]);
        return text;
    };
    out() << Qt::endl
          << line({QStringLiteral("corpus"), QStringLiteral("case"), QStringLiteral("median s"),
                   QStringLiteral("x copy"), QStringLiteral("x raw"), QStringLiteral("x sed"),
                   QStringLiteral("peak MB"), QStringLiteral("+run MB"), QStringLiteral("GUI cpu s"),
                   QStringLiteral("stall ms"), QStringLiteral("max ms")})
          << Qt::endl;
    // Negative stands for a figure the case does not have.
    auto number = [](double value, int decimals) {
        return value >= 0 ? QString::number(value, 'f', decimals) : QStringLiteral("-");
    };
    for (const Row& row : m_rows) {
        // Compares with a case of the same corpus, so 1.5 s against 0.5 s for copying prints 3.00,
        // and the copy row itself shows 1.00. A base that did not run, or whose median is 0, gives
        // "-" instead of a division by zero.
        auto ratio = [&](const char* baseCase) {
            const Row* base = find(row.corpus, QString::fromLatin1(baseCase));
            return row.ratios && base && base->median > 0 ? QString::number(row.median / base->median, 'f', 2)
                                                          : QStringLiteral("-");
        };
        out() << line({row.corpus, row.caseName, number(row.median, 3), ratio("copy"), ratio("raw"),
                       ratio("sed"), number(row.peakMiB, 0), number(row.overBaseMiB, 0),
                       number(row.guiCpuMedian, 3), number(row.stallMedian, 0), number(row.stallMax, 0)})
              << Qt::endl;
    }
}

// The key ratios as text lines. Each line is left out when the ratio it starts from is missing, so
// a run with a few corpora prints just what it measured.
QStringList Driver::summary() const
{
    // Empty when either case did not run or the base took no time. It works from the medians alone
    // and ignores Row::ratios, which is what lets corpus h be divided here.
    auto ratio = [this](const char* corpus, const char* caseName, const char* baseCase) {
        const Row* row = find(QString::fromLatin1(corpus), QString::fromLatin1(caseName));
        const Row* base = find(QString::fromLatin1(corpus), QString::fromLatin1(baseCase));
        return row && base && base->median > 0 ? QString::number(row->median / base->median, 'f', 2)
                                               : QString();
    };
    QStringList lines;
    const QString overRaw = ratio("a", "darvio", "raw");
    const QString overSed = ratio("a", "darvio", "sed");
    if (!overRaw.isEmpty() && !overSed.isEmpty())
        lines << QStringLiteral("corpus a: darvio/raw %1, darvio/sed %2").arg(overRaw, overSed);
    // The first ratio decides about the whole line. The others can be used unchecked because
    // measureCorpus() runs cli, sed and perl together for a UTF-8 corpus a.
    const QString cliOverWindow = ratio("a", "cli", "darvio");
    if (!cliOverWindow.isEmpty())
        lines << QStringLiteral("corpus a: cli/darvio %1, cli/sed %2, cli/perl %3")
                     .arg(cliOverWindow, ratio("a", "cli", "sed"), ratio("a", "cli", "perl"));
    const QString previewOverDryRun = ratio("a", "preview", "cli-dry");
    const Row* preview = find(QStringLiteral("a"), QStringLiteral("preview"));
    if (!previewOverDryRun.isEmpty() && preview)
        lines << QStringLiteral("corpus a: preview/dry-run %1, stall ms %2")
                     .arg(previewOverDryRun, QString::number(preview->stallMax, 'f', 0));
    const QString backupCost = ratio("a", "darvio", "darvio-nobackup");
    if (!backupCost.isEmpty())
        lines << QStringLiteral("corpus a: darvio/darvio-nobackup %1 (the cost of keeping every run)")
                     .arg(backupCost);
    // Last, the figures that compare across runs and machines: each way against copying the same files.
    const QString aOverCopy = ratio("a", "darvio", "copy");
    if (!aOverCopy.isEmpty())
        lines << QStringLiteral("corpus a: darvio/copy %1, engine/copy %2, cli/copy %3")
                     .arg(aOverCopy, ratio("a", "engine", "copy"), ratio("a", "cli", "copy"));
    // The costs of the encodings, one figure each: "name X", comma-separated.
    QStringList encodingFigures;
    const QString autoOverNamed = ratio("f", "run-auto", "run");
    if (!autoOverNamed.isEmpty())
        encodingFigures << QStringLiteral("auto/gbk ") + autoOverNamed;
    if (!encodingFigures.isEmpty())
        lines << QStringLiteral("corpus f: ") + encodingFigures.join(QStringLiteral(", "));
    // The corpora are named here in the order their lines are printed.
    for (const char* corpus : {"f", "c"}) {
        const QString overCopy = ratio(corpus, "darvio", "copy");
        if (!overCopy.isEmpty())
            lines << QStringLiteral("corpus %1: darvio/copy %2").arg(QLatin1String(corpus), overCopy);
    }
    // Corpus f's figures of its encodings, one line of parts.
    QStringList encodingParts;
    const QString convertOverCopy = ratio("f", "convert", "copy");
    if (!convertOverCopy.isEmpty())
        encodingParts << QStringLiteral("convert/copy %1").arg(convertOverCopy)
                      << QStringLiteral("convert/iconv %1").arg(ratio("f", "convert", "iconv"));
    if (!encodingParts.isEmpty())
        lines << QStringLiteral("corpus f: ") + encodingParts.join(QStringLiteral(", "));
    const QString utf16OverUtf8 = ratio("h", "cli utf-16", "cli utf-8");
    if (!utf16OverUtf8.isEmpty())
        lines << QStringLiteral("corpus h: utf-16/utf-8 %1 (abc -> abcabcabc)").arg(utf16OverUtf8);
    const QString gOverCopy = ratio("g", "darvio", "copy");
    // Looked up as well as the ratio, because the line also gives the memory the run took above
    // its base.
    const Row* large = find(QStringLiteral("g"), QStringLiteral("darvio"));
    if (!gOverCopy.isEmpty() && large)
        lines << QStringLiteral("corpus g: darvio/copy %1, peak +MB %2")
                     .arg(gOverCopy, QString::number(large->overBaseMiB, 'f', 0));
    return lines;
}

// Makes and measures the chosen corpora in turn, then prints the table and the summary. A failure
// returns 1 at once, so a printed table means that each case asked for and not skipped has run and
// passed its checks.
int runDriver(const Options& options)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sed")).isEmpty()) {
        out() << "SKIPPED: sed not found" << Qt::endl;
        // 77 is the exit code by which Automake, and test runners that follow it, count a test as
        // skipped rather than failed.
        return 77;
    }
    // Removed with all it holds when this function returns, on failure too. Only the file of
    // corpus g, in the data folder, stays.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/darvio-bench-XXXXXX"));
    if (!root.isValid()) {
        out() << "no temporary folder" << Qt::endl;
        return 1;
    }
    // Full size is 2000 files of 64 KiB for a, 125 MiB in all, and 20 of 20 MiB for b, 400 MiB.
    // The sizes count UTF-8 bytes even for f, whose Chinese characters take two bytes in GBK
    // instead of three. The smoke list has no g, so asking for it there does nothing.
    const QVector<CorpusSize> sizes = options.smoke ? QVector<CorpusSize>{{'a', 20, 4096},
                                                                          {'b', 2, 256 * 1024},
                                                                          {'c', 40, 512},
                                                                          {'f', 20, 4096, "GBK"}}
                                                    : QVector<CorpusSize>{{'a', 2000, 64 * 1024},
                                                                          {'b', 20, 20 * 1024 * 1024},
                                                                          {'c', 20000, 2048},
                                                                          {'f', 2000, 64 * 1024, "GBK"},
                                                                          {'g', 1, qint64(3) << 30}};
    const int ruleLines = options.smoke ? 200 : 5000;
    Driver driver(options, root.path());
    for (const CorpusSize& size : sizes) {
        // With --corpora d, corpora a and c are prepared but not measured: prepare() runs for
        // either reason, measureCorpus() only when the letter itself was given.
        const bool wanted = options.corpora.contains(QLatin1Char(size.name));
        // The interface cases (d) take the files of corpora a and c.
        const bool neededByD =
            options.corpora.contains(QLatin1Char('d')) && (size.name == 'a' || size.name == 'c');
        if (!wanted && !neededByD)
            continue;
        if (!driver.prepare(size))
            return 1;
        out() << "corpus " << size.name << ": " << size.files << " files of " << size.bytesPerFile << " bytes"
              << Qt::endl;
        if (wanted && !driver.measureCorpus(size))
            return 1;
    }
    // Must follow the loop above, which makes the two folders used here. The paths repeat the form
    // Driver::pristine() builds.
    if (options.corpora.contains(QLatin1Char('d'))) {
        if (!driver.measureInterface(QStringLiteral("d"), QStringLiteral("import"),
                                     root.path() + QStringLiteral("/pristine-c")) ||
            !driver.measureInterface(QStringLiteral("d"), QStringLiteral("mode2"),
                                     root.path() + QStringLiteral("/pristine-a")))
            return 1;
    }
    // Needs no corpus: the argument is the number of lines, sent as text, and the child turns it
    // back into a number.
    if (options.corpora.contains(QLatin1Char('e')) &&
        !driver.measureInterface(QStringLiteral("e"), QStringLiteral("ruletext"), QString::number(ruleLines)))
        return 1;
    // The size at which files held whole as text once took minutes.
    const qint64 lengtheningBytes = options.smoke ? 256 * 1024 : qint64(150) * 1000 * 1000;
    if (options.corpora.contains(QLatin1Char('h')) && !driver.measureLengthening(lengtheningBytes))
        return 1;
    driver.printTable();
    for (const QString& line : driver.summary())
        out() << line << Qt::endl;
    return 0;
}

} // namespace

// The same program is both sides. With --child it runs one case and prints its figures; otherwise
// it reads the options and drives the whole benchmark, starting itself again for each measurement.
int main(int argc, char* argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0) {
        // QProcess passes arguments in the local 8-bit encoding on Unix, so they are read back the
        // same way; a temporary folder with other than ASCII letters in its path depends on that.
        const QString caseName = QString::fromLocal8Bit(argv[2]);
        const QString argument = QString::fromLocal8Bit(argv[3]);
        const QByteArray codecName(argv[4]);
        // The application object has to exist before the case runs, and its kind cannot be changed
        // later. Cases without a window get the smaller one, so that their time and memory do not
        // carry the GUI's start.
        if (needsWindow(caseName)) {
            QApplication app(argc, argv);
            return runChild(caseName, argument, codecName);
        }
        QCoreApplication app(argc, argv);
        return runChild(caseName, argument, codecName);
    }

    // The driver shows no window itself, so it needs no display; the children that have one bring
    // their own application.
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--smoke")) {
            options.smoke = true;
            // Options are taken in order, so a later one wins: "--smoke --reps 3" measures three
            // times, "--reps 3 --smoke" once.
            options.repetitions = 1;
        } else if (argument == QLatin1String("--reps") && i + 1 < arguments.size()) {
            // Text that is no number becomes 0 and is raised to 1, as is a negative count, so
            // median() has at least one value. With --reps as the last word there is nothing to
            // take, and it falls through to the usage text.
            options.repetitions = std::max(1, arguments.at(++i).toInt());
        } else if (argument == QLatin1String("--corpora") && i + 1 < arguments.size()) {
            // Each letter is looked for on its own, so their order does not matter and an unknown
            // one is passed over in silence.
            options.corpora = arguments.at(++i);
        } else if (argument == QLatin1String("--with-sync")) {
            options.withSync = true;
        } else {
            out() << "usage: darvio-bench [--reps N] [--corpora abcdefgh] [--with-sync] [--smoke]"
                  << Qt::endl;
            return 2;
        }
    }
    return runDriver(options);
}
