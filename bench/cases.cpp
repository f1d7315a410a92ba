/*
 * Measures several ways of doing replacements or conversions on a folder of text files, which the
 * writing cases change in place. A case that needs the file list gathers it first, then opens an
 * inner block whose Clock runs while the work goes to two threads, to child processes or to a
 * ReplaceRun. The Clock completes the Measured when the block ends, so the block has to close
 * before the return. Cases with child processes then put the children's peak memory in place of
 * their own. Failures come back as text in the error field.
 */
#include "cases.h"

#include "corpus.h"
#include "filerewrite.h"
#include "filewriter.h"
#include "freedmemory.h"
#include "memory.h"
#include "oldfilecloser.h"
#include "replacerun.h"
#include "rewrite.h"
#include "stallmeter.h"
#include "threadcpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextCodec>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iconv.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Cases::Measured;

// Runs work(i) for every i below count on two threads, each taking the next index as it gets free.
void onTwoThreads(int count, const std::function<bool(int)>& work, QString* error)
{
    // Both threads draw from this counter, so each index is handed out once: of three files one
    // thread may do 0 and 2 while the other does 1. work runs on both threads at the same time and
    // must write only what belongs to its index.
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto loop = [&] {
        // A failed index does not end the loop; the remaining files are still done.
        for (int i = next++; i < count; i = next++) {
            if (!work(i))
                failed = true;
        }
    };
    std::thread second(loop);
    loop();
    // error is written after the join, by the calling thread alone, so it needs no lock.
    second.join();
    if (failed)
        *error = QStringLiteral("a file could not be done");
}

// Times from its construction to its destruction. The Measured it points to must outlive it, and
// has its seconds only once the Clock is gone.
class Clock
{
public:
    explicit Clock(Measured* measured) : m_measured(measured)
    {
        m_measured->baseKiB = Memory::residentKiB();
        m_timer.start();
    }
    ~Clock()
    {
        m_measured->seconds = double(m_timer.nsecsElapsed()) / 1e9;
        // A peak that is already set is kept; 0 stands for not set.
        if (m_measured->peakKiB == 0)
            m_measured->peakKiB = Memory::peakKiB();
    }

private:
    Measured* m_measured;
    QElapsedTimer m_timer;
};

struct ByteRule
{
    std::string keyword;
    std::string replacement;
};

std::vector<ByteRule> byteRules(const RuleList& rules)
{
    std::vector<ByteRule> result;
    for (const Rule& rule : rules)
        result.push_back({rule.first.toStdString(), rule.second.toStdString()});
    return result;
}

// Takes the size from fstat and reads until that many bytes are in, as one read may return fewer.
// If the file shrinks meanwhile, read returns 0 and that counts as failure; an empty file needs no
// read and succeeds.
bool readWhole(const char* path, std::string* content)
{
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat status;
    bool ok = ::fstat(fd, &status) == 0;
    content->resize(ok ? size_t(status.st_size) : 0);
    size_t done = 0;
    while (ok && done < content->size()) {
        const ssize_t got = ::read(fd, &(*content)[done], content->size() - done);
        ok = got > 0;
        done += ok ? size_t(got) : 0;
    }
    // close stands first in the condition so that it also runs after a failed read.
    return ::close(fd) == 0 && ok;
}

// The content goes to a second name in the same folder, and the rename puts it in place of the old
// file, so another process opening path finds either the old content or the new, not a part.
// O_EXCL makes the call fail if the temporary name already exists.
bool writeThroughRename(const std::string& path, const std::string& content, bool syncEach)
{
    const std::string temporary = path + ".raw-tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < content.size()) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        ok = put > 0;
        done += ok ? size_t(put) : 0;
    }
    if (ok && syncEach)
        ok = ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    // Whichever step failed, the temporary file goes, so a later call finds its name free.
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// Builds the result in spare and swaps it with text, so both buffers can be used again for the
// next rule. With beta to b, "a beta c" appends "a ", "b" and the rest " c". Text put in is not
// searched again, so zeta to zeta-zeta-zeta comes to an end. The keyword must have at least one
// byte, or the search would not move on.
void replaceAll(std::string& text, std::string& spare, const ByteRule& rule)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at =
        static_cast<const char*>(::memmem(begin, text.size(), rule.keyword.data(), rule.keyword.size()));
    if (!at)
        return;
    spare.clear();
    const char* from = begin;
    while (at) {
        spare.append(from, at);
        spare += rule.replacement;
        from = at + rule.keyword.size();
        at = static_cast<const char*>(
            ::memmem(from, size_t(end - from), rule.keyword.data(), rule.keyword.size()));
    }
    spare.append(from, end);
    text.swap(spare);
}

} // namespace

namespace Cases {

Measured copy(const QString& folder)
{
    std::vector<std::string> paths;
    for (const QString& file : Corpus::files(folder))
        paths.push_back(QFile::encodeName(file).toStdString());
    Measured measured;
    {
        const Clock clock(&measured);
        onTwoThreads(
            int(paths.size()),
            [&](int i) {
                std::string content;
                return readWhole(paths[size_t(i)].c_str(), &content) &&
                       writeThroughRename(paths[size_t(i)], content, false);
            },
            &measured.error);
    }
    return measured;
}

Measured raw(const QString& folder, const RuleList& rules, bool syncEach)
{
    const QStringList files = Corpus::files(folder);
    const std::vector<ByteRule> keywords = byteRules(rules);
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(QFile::encodeName(file).toStdString());
    Measured measured;
    {
        const Clock clock(&measured);
        onTwoThreads(
            int(paths.size()),
            [&](int i) {
                std::string text;
                std::string spare;
                if (!readWhole(paths[size_t(i)].c_str(), &text))
                    return false;
                // Room for a quarter of growth, 81,920 bytes for a file of 65,536; a result within
                // that needs no new allocation here.
                spare.reserve(text.size() + text.size() / 4);
                // The rules run one after the other, each on the result of those before: alpha
                // becomes ALPHA-REPLACED, and a later rule ALPHA to Alpha turns that into
                // Alpha-REPLACED.
                for (const ByteRule& rule : keywords)
                    replaceAll(text, spare, rule);
                return writeThroughRename(paths[size_t(i)], text, syncEach);
            },
            &measured.error);
    }
    return measured;
}

namespace {

// The file list split between two processes of program, each given arguments and then its half.
Measured onTwoProcesses(const QString& folder, const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& environment)
{
    QStringList names;
    // Bare names are enough, as both processes get folder as their working directory, and they
    // keep the command lines short.
    for (const QString& file : Corpus::files(folder))
        names << file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);

    Measured measured;
    {
        const Clock clock(&measured);
        QProcess halves[2];
        const int middle = names.size() / 2;
        // Both are started before either is waited for, so they run side by side. Of five names
        // the first process gets two and the second three.
        for (int i = 0; i < 2; ++i) {
            halves[i].setProcessEnvironment(environment);
            halves[i].setWorkingDirectory(folder);
            halves[i].setProcessChannelMode(QProcess::ForwardedChannels);
            const QStringList half = i == 0 ? names.mid(0, middle) : names.mid(middle);
            halves[i].start(program, arguments + half);
        }
        for (QProcess& half : halves) {
            if (!half.waitForFinished(-1) || half.exitStatus() != QProcess::NormalExit ||
                half.exitCode() != 0)
                measured.error = program + QStringLiteral(" failed");
        }
    }
    // ru_maxrss is the largest of the children waited for so far, not their sum. It does not go
    // down again, so a second case in the same process would still see the first one's peak.
    struct rusage usage;
    if (::getrusage(RUSAGE_CHILDREN, &usage) == 0)
        measured.peakKiB = usage.ru_maxrss;
    measured.baseKiB = 0; // the processes start from nothing
    return measured;
}

QProcessEnvironment bytesEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // bytes, as the keywords are given
    return environment;
}

} // namespace

// The first expression drops the carriage returns and the last puts one back, so the rules between
// them, in list order, see lines without any.
Measured sed(const QString& folder, const RuleList& rules)
{
    QStringList expressions{QStringLiteral("-e"), QStringLiteral("s/\\r//g")};
    // Unescaped, a keyword would be read as a pattern: a.b becomes a\.b and matches just those
    // three characters. In a replacement & would stand for the matched text, so it becomes \&.
    auto escaped = [](QString text, const QString& special) {
        for (const QChar c : special)
            text.replace(c, QStringLiteral("\\") + c);
        return text;
    };
    for (const Rule& rule : rules) {
        // Backslash first, so the ones put in for the others are not doubled.
        const QString keyword = escaped(rule.first, QStringLiteral("\\/.*[]^$"));
        const QString replacement = escaped(rule.second, QStringLiteral("\\/&"));
        // arg with two values fills both places in one pass, so a %2 inside a keyword is left
        // alone.
        expressions << QStringLiteral("-e") << QStringLiteral("s/%1/%2/g").arg(keyword, replacement);
    }
    expressions << QStringLiteral("-e") << QStringLiteral("s/$/\\r/");
    return onTwoProcesses(folder, QStringLiteral("sed"), QStringList{QStringLiteral("-i")} + expressions,
                          bytesEnvironment());
}

// The rules reach perl as data (an environment variable of keyword TAB replacement lines), each keyword
// quoted as a literal and compiled once.
Measured perl(const QString& folder, const RuleList& rules)
{
    QStringList lines;
    for (const Rule& rule : rules)
        lines << rule.first + QLatin1Char('\t') + rule.second;
    QProcessEnvironment environment = bytesEnvironment();
    environment.insert(QStringLiteral("DARVIO_BENCH_RULES"), lines.join(QLatin1Char('\n')));
    // The limit 2 in split leaves further tabs in the replacement and keeps an empty one as an
    // empty string. A keyword can therefore hold neither a tab nor a line feed. The $ in the last
    // substitution matches ahead of the line feed, so the carriage return lands before it.
    const QString program =
        QStringLiteral("BEGIN { @rules = map { my ($k, $r) = split /\\t/, $_, 2; [qr/\\Q$k\\E/, $r] }"
                       " split /\\n/, $ENV{DARVIO_BENCH_RULES} }"
                       " s/\\r//g; for my $rule (@rules) { s/$rule->[0]/$rule->[1]/g } s/$/\\r/;");
    return onTwoProcesses(folder, QStringLiteral("perl"),
                          QStringList{QStringLiteral("-pi"), QStringLiteral("-e"), program}, environment);
}

// The command line as a user runs it on the folder: one process, its own workers, nothing printed.
namespace {

Measured commandLineWith(const QStringList& options, const QString& folder, const RuleList& rules,
                         const QByteArray& codecName)
{
    QStringList arguments = options;
    arguments << QStringLiteral("--quiet") << QStringLiteral("--encoding") << QString::fromLatin1(codecName);
    for (const Rule& rule : rules)
        arguments << QStringLiteral("-e") << rule.first << rule.second;
    arguments << folder;
    Measured measured;
    {
        const Clock clock(&measured);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(DARVIO_CLI_PATH), arguments);
        // waitForFinished is also false when the program could not be started, so that, a crash
        // and a non-zero exit code all end in the same error.
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            measured.error = QStringLiteral("darvio failed");
    }
    struct rusage usage;
    if (::getrusage(RUSAGE_CHILDREN, &usage) == 0)
        measured.peakKiB = usage.ru_maxrss;
    measured.baseKiB = 0;
    return measured;
}

} // namespace

Measured commandLine(const QString& folder, const RuleList& rules, const QByteArray& codecName)
{
    return commandLineWith({}, folder, rules, codecName);
}

Measured commandLineDryRun(const QString& folder, const RuleList& rules, const QByteArray& codecName)
{
    return commandLineWith({QStringLiteral("--dry-run")}, folder, rules, codecName);
}

// A file counts as done only when the rewriting reports no error and replaceContent answers
// Written; anything else makes the case report an error. After a failed rewriting replaceContent
// is not called.
Measured engine(const QString& folder, const RuleList& rules, const QByteArray& codecName, bool throughText)
{
    const QStringList files = Corpus::files(folder);
    QTextCodec* const codec = QTextCodec::codecForName(codecName);
    FreedMemory::keepForNextFiles(); // as a run of the program does
    Measured measured;
    {
        const Clock clock(&measured);
        onTwoThreads(
            files.size(),
            [&](int i) {
                QFile file(files.at(i));
                if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
                    return false;
                // Taken from the open file before its content is read, and handed to
                // replaceContent together with that content.
                FileSystemCalls::Identity readAs;
                QString error;
                if (!FileSystemCalls::identityOf(file, &readAs, &error))
                    return false;
                const QByteArray content = file.readAll();
                file.close();
                const Rewrite::Result result = throughText ? Rewrite::viaText(content, rules, codec, false)
                                                           : Rewrite::rewrite(content, rules, codec, false);
                return result.error == FileText::Error::None &&
                       FileWriter::replaceContent(files.at(i), result.bytes, content, readAs).status ==
                           FileWriter::Outcome::Written;
            },
            &measured.error);
        OldFileCloser::instance().waitUntilClosed(); // the replaced files let go of as well
    }
    return measured;
}

Measured convert(const QString& folder, const QByteArray& codecName)
{
    const QStringList files = Corpus::files(folder);
    RewriteOptions options;
    options.codec = QTextCodec::codecForName(codecName);
    options.convertTo = OutputEncoding::Target::Utf8;
    FreedMemory::keepForNextFiles(); // as a run of the program does
    Measured measured;
    {
        const Clock clock(&measured);
        onTwoThreads(
            files.size(),
            [&](int i) {
                // With an empty rule list the encoding is all there is to change. A status other
                // than Rewritten counts as failure.
                FileRewrite rewrite(files.at(i), RuleList());
                rewrite.setOptions(options);
                return rewrite.run().status == FileReport::Status::Rewritten;
            },
            &measured.error);
        // Inside the block, so the clock also covers the closing of the replaced files, as in
        // engine.
        OldFileCloser::instance().waitUntilClosed();
    }
    return measured;
}

Measured iconv(const QString& folder, const QByteArray& codecName)
{
    std::vector<std::string> paths;
    for (const QString& file : Corpus::files(folder))
        paths.push_back(QFile::encodeName(file).toStdString());
    Measured measured;
    {
        const Clock clock(&measured);
        onTwoThreads(
            int(paths.size()),
            [&](int i) {
                std::string content;
                if (!readWhole(paths[size_t(i)].c_str(), &content))
                    return false;
                // Opened for each file, because a descriptor carries conversion state and must not
                // be used by both threads at once.
                iconv_t converter = iconv_open("UTF-8", codecName.constData());
                if (converter == iconv_t(-1))
                    return false;
                // Two bytes of an encoding such as GBK can become three in UTF-8, so 65,536 bytes
                // get room for 98,320. If the room runs out, iconv fails and the file is left as
                // it was.
                std::string converted(content.size() * 3 / 2 + 16, '\0');
                char* in = &content[0];
                size_t inLeft = content.size();
                char* outStart = &converted[0];
                char* outAt = outStart;
                size_t outLeft = converted.size();
                // The leading :: is needed, as the plain name means the enclosing function here.
                // Success gives a count that may be above 0, so the test is against size_t(-1).
                const bool done = ::iconv(converter, &in, &inLeft, &outAt, &outLeft) != size_t(-1);
                iconv_close(converter);
                converted.resize(size_t(outAt - outStart));
                return done && inLeft == 0 && writeThroughRename(paths[size_t(i)], converted, false);
            },
            &measured.error);
    }
    return measured;
}

Measured replaceRun(const QString& folder, const RuleList& rules, const QByteArray& codecName,
                    bool autoEncoding)
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codecName));
    QVector<ReplaceJob> jobs;
    for (const QString& file : Corpus::files(folder))
        jobs.append({file, rules});
    ReplaceRun run;
    int reports = 0;
    // Connected before the start, so a report made while start is still running is counted.
    QObject::connect(&run, &ReplaceRun::workerReported, [&] {
        if (++reports == jobs.size())
            QCoreApplication::quit();
    });
    Measured measured;
    const double cpuBefore = ThreadCpu::seconds();
    StallMeter stalls;
    {
        const Clock clock(&measured);
        stalls.start();
        RewriteOptions options;
        options.codec = autoEncoding ? nullptr : QTextCodec::codecForLocale();
        options.fallback = autoEncoding ? QTextCodec::codecForLocale() : nullptr;
        run.start(jobs, options);
        // If every report came during start, quit was called with no loop running and had no
        // effect, and exec would not return. An empty job list skips the loop as well.
        if (reports < jobs.size())
            QCoreApplication::exec();
        OldFileCloser::instance().waitUntilClosed();
    }
    measured.longestStallMs = stalls.longestGapMs();
    measured.guiCpuSeconds = ThreadCpu::seconds() - cpuBefore;
    // Of several failures only the first is passed on.
    if (!run.failures().isEmpty())
        measured.error =
            run.failures().first().filePath + QStringLiteral(": ") + run.failures().first().reason;
    return measured;
}

} // namespace Cases
