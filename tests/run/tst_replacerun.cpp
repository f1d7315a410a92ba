/*
 * Drives ReplaceRun through its signals on real files and checks three things against each other:
 * the reports, the bytes on disk and the list that finished() carries. init() gives each test
 * function and each data row a fresh folder, write() fills it, and runToEnd() or the test's own
 * receivers collect what the run emits. Tests that step in while the run is going connect before
 * start() and call stop(), windDown() or start() from a receiver. The many-file tests take their
 * expected bytes from ContentRewrite::rewrite(), which has to happen before the run starts, since
 * it works on the files as they are on disk.
 */
#include "backupmanifest.h"
#include "backuprestore.h"
#include "contentrewrite.h"
#include "filebytes.h"
#include "filesystemcalls.h"
#include "fixturefile.h"
#include "oldfilecloser.h"
#include "previewsummary.h"
#include "replacerun.h"
#include "runbackup.h"
#include "sizelimits.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include <algorithm>

// The failure list travels through QSignalSpy as a QVariant and is read back with value(), while
// the other two types are columns of test data, set by addColumn() and read by QFETCH. Both uses
// need the type declared here, after its full definition and outside any function, or they do not
// compile.
Q_DECLARE_METATYPE(QVector<ReplaceRun::Failure>)
Q_DECLARE_METATYPE(RewriteOptions::LineEnds)
Q_DECLARE_METATYPE(RuleList)

// The replace run without the window: its reports, its end, and the options the window does not use.
class TestReplaceRun : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each of its data rows, so
    // names such as f.txt can be used again without meeting a file from an earlier row.
    void init()
    {
        qRegisterMetaType<QVector<ReplaceRun::Failure>>();                       // for the spy on finished()
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); // every rewritten text
        // The new folder is made before reset() deletes the old one, and the old one takes its
        // files with it. Paths from an earlier row are therefore dead from here on.
        m_dir.reset(new QTemporaryDir);
        QVERIFY2(m_dir->isValid(), "temporary folder");
    }
    void progressReportsAndEnd();
    void failuresComeInTheListsOrder();
    void dryRunWritesNothing();
    void onlyMatchingLeavesOtherFilesAlone();
    void windDownFinishesTheRunningFilesOnly();
    void dryRunHandsBackTheContentItWouldWrite_data();
    void dryRunHandsBackTheContentItWouldWrite();
    void contentIsOnlyHandedBackWhenAskedFor();
    void previewSummaryCountsWhatTheRunWouldDo();
    void streamedFilesComeOutAsWholeOnes_data();
    void streamedFilesComeOutAsWholeOnes();
    void streamedRunIsTakenBack();
    void smallFileGrownBeyondTheThresholdIsRewritten_data();
    void smallFileGrownBeyondTheThresholdIsRewritten();
    void manyFilesEachReportedOnce_data();
    void manyFilesEachReportedOnce();
    void stopInTheMiddleLeavesEveryFileWholeOrUntouched();
    void windDownInTheMiddleReportsEveryJob();
    void aRunStartedWhenTheLastFinished();
    void aLargeFileTellsHowFarItsReadingIs_data();
    void aLargeFileTellsHowFarItsReadingIs();
    void slowReceiversLeaveTheEventLoopRunning();

private:
    // Files of different sizes and contents, named many/N.txt, and the rules for them.
    QVector<ReplaceJob> manyFiles(int count, const char* folder = "many");
    // What the whole-content path makes of each file as it is now, by path.
    static QHash<QString, QByteArray> expectedBytes(const QVector<ReplaceJob>& jobs,
                                                    const RewriteOptions& options);
    // The files' bytes now, by path.
    static QHash<QString, QByteArray> bytesNow(const QVector<ReplaceJob>& jobs);
    // Every file as expected where reported Rewritten, as before where reported otherwise; a file not
    // reported (its report dropped by a stop) one or the other, never anything between.
    void checkWholeOrUntouched(const QVector<ReplaceJob>& jobs, const QHash<QString, QByteArray>& before,
                               const QHash<QString, QByteArray>& expected,
                               const QHash<QString, FileReport>& reported);
    // The name is relative to the current test's folder and may itself hold a folder, as in
    // files/replaced.txt. The tests use the returned string as the job's path, and later as the
    // key under which they look up its report.
    QString write(const char* name, const QByteArray& bytes)
    {
        return writeFixture(m_dir->filePath(QString::fromUtf8(name)), bytes);
    }
    // Runs the jobs to their end and returns every file's report, in the order they came.
    QVector<FileReport> runToEnd(ReplaceRun& run, const QVector<ReplaceJob>& jobs,
                                 const RewriteOptions& options);

    // The folder of the test now running, replaced by init(). It must outlive every run in that
    // test, because the jobs' paths lead into it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QVector<FileReport> TestReplaceRun::runToEnd(ReplaceRun& run, const QVector<ReplaceJob>& jobs,
                                             const RewriteOptions& options)
{
    // The list is returned in order of arrival, which is the order in which files got done and not
    // that of the jobs. If the run has not finished within 20 seconds, the list simply comes back
    // shorter, so the number of reports should be compared before one of them is read.
    QVector<FileReport> reports;
    // Without a receiver object the lambda runs directly in the thread that emits. It appends to a
    // plain local vector without a lock, which works only as long as the run emits in the test's
    // own thread.
    const auto connection =
        connect(&run, &ReplaceRun::fileReported, [&](const FileReport& report) { reports.append(report); });
    QSignalSpy finished(&run, &ReplaceRun::finished);
    run.start(jobs, options);
    // wait() looks for a further emission, not an earlier one. If start() had already finished the
    // run, waiting would sit out the full 20 seconds for a signal that does not come again.
    if (finished.isEmpty())
        finished.wait(20000);
    // Some tests use the same run object for a second call. A connection left in place would then
    // append to this call's vector, which is gone once the function has returned.
    disconnect(connection);
    return reports;
}

void TestReplaceRun::progressReportsAndEnd()
{
    // The missing file sits between two good ones, so the test also shows that a failure does not
    // end the run. The rule swaps one byte for another: a becomes b with one match, aa becomes bb
    // with two, and the sizes stay as they were.
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("b")}};
    const QString one = write("one.txt", "a");
    const QString gone = m_dir->filePath(QStringLiteral("gone.txt"));
    const QString two = write("two.txt", "aa");
    ReplaceRun run;
    QSignalSpy progress(&run, &ReplaceRun::progress);
    QSignalSpy finished(&run, &ReplaceRun::finished);
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    options.countMatches = true;
    const QVector<FileReport> reports = runToEnd(run, {{one, rules}, {gone, rules}, {two, rules}}, options);

    QCOMPARE(progress.size(), 3);
    // Progress counts files that are done, failed ones included: (1, 3), (2, 3), (3, 3). It says
    // nothing about which file was done, so it holds whatever order the workers end in.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(progress.at(i), (QVariantList{i + 1, 3}));
    QCOMPARE(finished.size(), 1);
    const auto failures = finished.first().first().value<QVector<ReplaceRun::Failure>>();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().filePath, gone);
    // The list in finished() carries the reason as message text, while the report of the same file
    // carries it as a kind. Both are checked, because either could change without the other.
    QCOMPARE(failures.first().reason, QString::fromUtf8("文件不存在"));

    QCOMPARE(reports.size(), 3);
    // Reports are told apart by path and not by position, as several workers may finish in any
    // order.
    for (const FileReport& report : reports) {
        if (report.filePath == gone) {
            QCOMPARE(report.status, FileReport::Status::Failed);
            QCOMPARE(report.failure.kind, ReplaceFailure::Kind::Missing);
        } else {
            QCOMPARE(report.status, FileReport::Status::Rewritten);
            QCOMPARE(report.matches, QVector<int>{report.filePath == one ? 1 : 2});
            QCOMPARE(report.bytesAfter, report.bytesBefore);
            QCOMPARE(report.encodingWritten, QStringLiteral("UTF-8"));
        }
    }
    QCOMPARE(readBytes(one) + readBytes(two), QByteArray("bbb"));
}

// The large file fails last, at its end; the missing ones at once. The window lists them as the user did.
void TestReplaceRun::failuresComeInTheListsOrder()
{
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("b")}};
    // Nine bytes taken 3 * 1024 * 1024 times make 27 MiB, and only the byte after them, 0xFF, can
    // never occur in UTF-8. The worker has to get through the whole file before it fails, which
    // leaves the eight missing files plenty of time to report first.
    QVector<ReplaceJob> jobs{
        {write("large.txt", QByteArray("abcdefgh\n").repeated(3 * 1024 * 1024) + "\xff"), rules}};
    for (int i = 0; i < 8; ++i)
        jobs.append({m_dir->filePath(QStringLiteral("gone%1.txt").arg(i)), rules});
    ReplaceRun run;
    QSignalSpy finished(&run, &ReplaceRun::finished);
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    const QVector<FileReport> reports = runToEnd(run, jobs, options);

    QCOMPARE(reports.size(), jobs.size());
    // Makes sure the two orders really differ. If the large file, first in the list, were also
    // reported first, the comparison at the end could succeed without finished() having sorted
    // anything.
    QVERIFY2(reports.last().filePath == jobs.first().filePath, "the large file reported last");
    QCOMPARE(finished.size(), 1);
    const auto failures = finished.first().first().value<QVector<ReplaceRun::Failure>>();
    QStringList failed;
    for (const ReplaceRun::Failure& failure : failures)
        failed << failure.filePath;
    QStringList listed;
    for (const ReplaceJob& job : jobs)
        listed << job.filePath;
    QCOMPARE(failed, listed);
}

void TestReplaceRun::dryRunWritesNothing()
{
    const QString text = write("text.txt", "a\nb");
    // The bytes of this GBK character are not valid UTF-8, the encoding set below. The job has no
    // rules at all, but the file must still be decoded, so a dry run finds the same failure a real
    // one would.
    const QString gbk =
        write("gbk.txt", QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8("甲")));
    // With the time set back a whole day, any write shows up as a changed modification time, even
    // one that puts the same bytes back. A time of just now could hide a write made within the
    // file system's time resolution. The file is opened first because setFileTime() works only on
    // an open file.
    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    for (const QString& path : {text, gbk}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    options.dryRun = true;
    options.countMatches = true;
    ReplaceRun run;
    const QVector<FileReport> reports =
        runToEnd(run, {{text, {{QStringLiteral("a"), QStringLiteral("xyz")}}}, {gbk, {}}}, options);

    QCOMPARE(reports.size(), 2);
    for (const FileReport& report : reports) {
        if (report.filePath == text) {
            // A dry run gives the same status to a file it would have written, so Rewritten alone
            // does not mean that the disk was touched.
            QCOMPARE(report.status, FileReport::Status::Rewritten);
            QCOMPARE(report.matches, QVector<int>{1});
            QCOMPARE(report.bytesAfter, qint64(6)); // what would have been written: xyz, CR LF, b
        } else {
            QCOMPARE(report.status, FileReport::Status::Failed);
            QCOMPARE(report.failure.kind, ReplaceFailure::Kind::Undecodable);
        }
    }
    QCOMPARE(readBytes(text), QByteArray("a\nb"));
    for (const QString& path : {text, gbk})
        QCOMPARE(QFileInfo(path).lastModified(), old);
}

void TestReplaceRun::onlyMatchingLeavesOtherFilesAlone()
{
    // Both files end in a bare LF, and both would get CR LF if they were written. Only match.txt
    // does: with onlyMatching set, a file in which no rule matches keeps even its line ends and
    // reports Unchanged.
    const QString match = write("match.txt", "a\n");
    const QString other = write("other.txt", "b\n");
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    options.onlyMatching = true;
    options.countMatches = true;
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("c")}};
    ReplaceRun run;
    const QVector<FileReport> reports = runToEnd(run, {{match, rules}, {other, rules}}, options);
    QCOMPARE(reports.size(), 2);
    QCOMPARE(readBytes(match), QByteArray("c\r\n"));
    QCOMPARE(readBytes(other), QByteArray("b\n"));
    for (const FileReport& report : reports)
        QCOMPARE(report.status,
                 report.filePath == other ? FileReport::Status::Unchanged : FileReport::Status::Rewritten);
}

void TestReplaceRun::windDownFinishesTheRunningFilesOnly()
{
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("b")}};
    QVector<ReplaceJob> jobs;
    for (int i = 0; i < 20; ++i)
        jobs.append({write(QStringLiteral("f%1.txt").arg(i).toUtf8().constData(), "a"), rules});
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    ReplaceRun run;
    // One worker makes the split certain: the first job is running and the other 19 are waiting
    // when windDown() is called.
    run.setWorkerLimit(1);
    QVector<FileReport> reports;
    connect(&run, &ReplaceRun::fileReported, [&](const FileReport& report) { reports.append(report); });
    QSignalSpy finished(&run, &ReplaceRun::finished);
    run.start(jobs, options); // the first file's worker runs now, the others wait
    // Called before the test goes back to the event loop. The counts below rely on the first
    // file's report not having been delivered by then, even if its worker is already through.
    run.windDown();

    QCOMPARE(reports.size(), 19); // at once, without waiting for the running file
    QVERIFY2(finished.isEmpty(), "finished before the running file reported");
    QVERIFY(finished.wait(20000));
    QCOMPARE(reports.size(), 20);
    QCOMPARE(reports.last().filePath, jobs.first().filePath);
    QCOMPARE(reports.last().status, FileReport::Status::Rewritten);
    QCOMPARE(readBytes(jobs.first().filePath), QByteArray("b"));
    // The waiting jobs report in list order and the running one comes after them, so job 1 is
    // report 0 and job 19 is report 18. Their files must still hold the old byte, and each one
    // also stands in the list of failures, which makes 19.
    for (int i = 1; i < jobs.size(); ++i) {
        QCOMPARE(reports.at(i - 1).filePath, jobs.at(i).filePath);
        QCOMPARE(reports.at(i - 1).failure.kind, ReplaceFailure::Kind::Stopped);
        QCOMPARE(readBytes(jobs.at(i).filePath), QByteArray("a"));
    }
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<QVector<ReplaceRun::Failure>>().size(), 19);
}

// A preview shows what the run itself would write: the same worker, reading and rewriting, only not writing.
void TestReplaceRun::dryRunHandsBackTheContentItWouldWrite_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("same");
    // The last column is about bytes and not about matches: in the second row no rule matches, yet
    // LF becomes CR LF, so the content is not the same. In the third the line ends are right
    // already and nothing changes.
    QTest::newRow("a match") << QByteArray("a b") << QByteArray("b b") << false;
    QTest::newRow("line ends only") << QByteArray("x\ny") << QByteArray("x\r\ny") << false;
    QTest::newRow("nothing to change") << QByteArray("x\r\ny") << QByteArray("x\r\ny") << true;
    QTest::newRow("empty") << QByteArray() << QByteArray() << true;
}

void TestReplaceRun::dryRunHandsBackTheContentItWouldWrite()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QFETCH(bool, same);
    const QString path = write("f.txt", content);
    ReplaceRun run;
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    options.dryRun = true;
    options.handBackContent = true;
    const QVector<FileReport> reports =
        runToEnd(run, {{path, {{QStringLiteral("a"), QStringLiteral("b")}}}}, options);
    QCOMPARE(reports.size(), 1);
    // Holds for the unchanged and the empty row too: without onlyMatching, a file in which nothing
    // matches still counts as Rewritten. It is sameContent that tells such a file from one that
    // would really change.
    QCOMPARE(reports[0].status, FileReport::Status::Rewritten);
    QCOMPARE(reports[0].oldContent, content);
    QCOMPARE(reports[0].newContent, expected);
    QCOMPARE(reports[0].sameContent, same);
    QCOMPARE(readBytes(path), content);
}

void TestReplaceRun::contentIsOnlyHandedBackWhenAskedFor()
{
    // Content comes back only when dryRun and handBackContent are both set. The first run sets
    // only dryRun and the second only handBackContent, so each shows that its option alone is not
    // enough.
    const QString path = write("f.txt", "a");
    ReplaceRun run;
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    options.dryRun = true;
    const QVector<FileReport> reports =
        runToEnd(run, {{path, {{QStringLiteral("a"), QStringLiteral("b")}}}}, options);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].oldContent.isNull() && reports[0].newContent.isNull(), "a dry run keeps no content");
    QVERIFY(!reports[0].sameContent);
    options.dryRun = false;
    options.handBackContent = true;
    // The rule looks for a once more, so the final c also proves that the dry run left the file as
    // it was. Had that run written b, nothing would match here and the file would still hold b.
    const QVector<FileReport> written =
        runToEnd(run, {{path, {{QStringLiteral("a"), QStringLiteral("c")}}}}, options);
    QVERIFY2(written[0].newContent.isNull(), "a run that writes hands nothing back");
    QCOMPARE(readBytes(path), QByteArray("c"));
}

void TestReplaceRun::previewSummaryCountsWhatTheRunWouldDo()
{
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("b")},
                         {QStringLiteral("张三"), QStringLiteral("李四")},
                         {QStringLiteral("typo"), QStringLiteral("x")}};
    // One file for each outcome, and two for Failed. The first has a twice and 张三 once; the second
    // has no match and its line ends are already CR LF, so it counts as Same; the third is not
    // valid UTF-8; the fourth does not exist.
    const QStringList paths{write("a.txt", "a a 张三"), write("same.txt", "none\r\n"),
                            write("gbk.txt", "\xD5\xC5 a"), m_dir->filePath(QStringLiteral("missing.txt"))};
    QVector<ReplaceJob> jobs;
    for (const QString& path : paths)
        jobs.append({path, rules});
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    options.dryRun = true;
    options.countMatches = true;
    ReplaceRun run;
    PreviewSummary summary(rules.size());
    for (const FileReport& report : runToEnd(run, jobs, options))
        summary.add(report);
    QCOMPARE(summary.files(), 4);
    QCOMPARE(summary.count(PreviewSummary::Outcome::Rewritten), 1);
    QCOMPARE(summary.count(PreviewSummary::Outcome::Same), 1);
    QCOMPARE(summary.count(PreviewSummary::Outcome::Failed), 2);
    // The a in the GBK file is not counted, since that file failed; otherwise the first number
    // would be 3. The third rule matched nowhere, so its index, 2, is the only one among the
    // unmatched.
    QCOMPARE(summary.matchesPerRule(), (QVector<qint64>{2, 1, 0}));
    QCOMPARE(summary.matches(), qint64(3));
    QCOMPARE(summary.unmatchedRules(), QVector<int>{2});
}

void TestReplaceRun::streamedFilesComeOutAsWholeOnes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("codecName"); // empty: found per file, GBK the fallback
    QTest::addColumn<RewriteOptions::LineEnds>("lineEnds");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<bool>("onlyMatching");

    using L = RewriteOptions::LineEnds;
    QTextCodec* const gbk = QTextCodec::codecForName("GBK");
    // One repeat is 15 bytes long and the streamed run reads 7 at a time. As 7 and 15 share no
    // factor, the borders between pieces fall on every one of the 15 offsets in turn, and so cut
    // through characters, through CR LF and through matches at some point in the 750 bytes.
    const QByteArray text = QByteArray("甲 ab\r\nba 乙\n").repeated(50);
    const QByteArray gbkText = gbk->fromUnicode(QString::fromUtf8(text));
    // The first 300 bytes are valid UTF-8 as well as GBK, so 42 full pieces of 7 bytes have gone
    // by before the last character rules out UTF-8. The streamed way must still end with the
    // encoding, and the bytes, that the whole-content way finds with everything in view.
    const QByteArray late = QByteArray("ab\n").repeated(100) + gbk->fromUnicode(QStringLiteral("甲"));
    for (const bool dryRun : {false, true}) {
        const char* const way = dryRun ? "dry run" : "run";
        QTest::addRow("%s: utf-8", way) << text << QByteArray("UTF-8") << L::CrLf << dryRun << false;
        QTest::addRow("%s: found, kept line ends", way) << text << QByteArray() << L::Keep << dryRun << false;
        QTest::addRow("%s: gbk", way) << gbkText << QByteArray("GBK") << L::Lf << dryRun << false;
        QTest::addRow("%s: not utf-8 late, gbk found", way)
            << late << QByteArray() << L::CrLf << dryRun << false;
        // The telling byte is again the last one. In the row after this it is a UTF-8 lead byte
        // with nothing behind it, which is an error only because the file ends there; in the
        // middle of a stream it could be a character cut by a piece's border.
        QTest::addRow("%s: not text", way) << text + '\0' << QByteArray() << L::CrLf << dryRun << false;
        QTest::addRow("%s: invalid utf-8", way)
            << text + "\xC3" << QByteArray("UTF-8") << L::CrLf << dryRun << false;
        QTest::addRow("%s: utf-16 needs the text", way)
            << QByteArray("\xFF\xFE") +
                   QTextCodec::codecForName("UTF-16LE")->fromUnicode(QStringLiteral("ab\n"))
            << QByteArray() << L::CrLf << dryRun << false;
        QTest::addRow("%s: nothing matches, only matching", way)
            << QByteArray("xyz\n").repeated(30) << QByteArray() << L::CrLf << dryRun << true;
        QTest::addRow("%s: unchanged", way)
            << QByteArray("xyz\r\n").repeated(30) << QByteArray() << L::CrLf << dryRun << false;
    }
}

// The same files through the whole-content way and, the threshold lowered, piece by piece: the same bytes
// written, and the same report.
void TestReplaceRun::streamedFilesComeOutAsWholeOnes()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, codecName);
    QFETCH(RewriteOptions::LineEnds, lineEnds);
    QFETCH(bool, dryRun);
    QFETCH(bool, onlyMatching);

    // No row's content contains 甲b. It can only arise from the first rule's replacement, as ab
    // becomes 甲甲b, and the second rule would put in a line end of its own. Whatever comes of that,
    // both ways have to agree on it.
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("甲甲")},
                         {QStringLiteral("甲b"), QStringLiteral("\n")}};
    RewriteOptions options;
    // A null codec leaves the encoding to be found for each file, with the fallback for bytes that
    // do not fit UTF-8. Rows that name a codec fix it instead, so invalid bytes fail there.
    options.codec = codecName.isEmpty() ? nullptr : QTextCodec::codecForName(codecName);
    options.fallback = QTextCodec::codecForName("GBK");
    options.lineEnds = lineEnds;
    options.dryRun = dryRun;
    options.onlyMatching = onlyMatching;
    options.countMatches = true;
    options.handBackContent = dryRun;
    const QString whole = write("whole.txt", content);
    const QString streamed = write("streamed.txt", content);
    ReplaceRun run;
    const QVector<FileReport> wholeReports = runToEnd(run, {{whole, rules}}, options);
    // The threshold goes down only after the first run, which serves as the reference. From here
    // on, files of 16 bytes or more are read in pieces of 7. The second run works on its own copy,
    // because the first may already have rewritten its file.
    options.streamFromBytes = 16;
    options.streamPieceBytes = 7;
    const QVector<FileReport> streamedReports = runToEnd(run, {{streamed, rules}}, options);
    QCOMPARE(wholeReports.size(), 1);
    QCOMPARE(streamedReports.size(), 1);
    const FileReport& expected = wholeReports.first();
    const FileReport& actual = streamedReports.first();
    QCOMPARE(readBytes(streamed), readBytes(whole));
    QCOMPARE(actual.status, expected.status);
    QCOMPARE(actual.failure.kind, expected.failure.kind);
    QCOMPARE(actual.matches, expected.matches);
    QCOMPARE(actual.bytesBefore, expected.bytesBefore);
    QCOMPARE(actual.bytesAfter, expected.bytesAfter);
    QCOMPARE(actual.sameContent, expected.sameContent);
    QCOMPARE(actual.encodingRead, expected.encodingRead);
    QCOMPARE(actual.encodingWritten, expected.encodingWritten);
    // A file that had to go through its whole text may hand back content in a dry run. One that
    // was streamed must not, as holding it would undo the point of reading in pieces.
    QVERIFY2(!actual.streamed || actual.newContent.isEmpty(), "a streamed file's content was held");
    // Hidden files are listed too, so a temporary file left beside its target by either way would
    // show, whether the run succeeded, failed or was dry.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("streamed.txt"), QStringLiteral("whole.txt")}));
}

// Streamed files, one replaced through a new file, one written in place (hard-linked), one small whose result
// would grow beyond the threshold, one beyond the threshold of the undo as well: all kept by the run's
// backup, and its undo puts their bytes back (the largest in blocks too).
void TestReplaceRun::streamedRunIsTakenBack()
{
    // Sizes against the 1024 bytes set below: this content has 12 bytes a line, 4800 in all, and
    // is streamed from the start. The small one has 6 bytes, but each of its four a's becomes 300
    // bytes, which makes 1202 with the line end.
    const QByteArray large = QByteArray("abc 甲乙\r\n").repeated(400);
    const QByteArray small("aaaa\r\n");
    const QString replaced = write("files/replaced.txt", large);
    const QString linked = write("files/linked.txt", large + "linked");
    const QString grown = write("files/grown.txt", small);
    const QByteArray huge = QByteArray("abc\n").repeated(int(SizeLimits::streamFromBytes / 4) + 10);
    const QString beyond = write("files/beyond.txt", huge);
    QString error;
    QVERIFY2(FileSystemCalls::linkFile(linked, m_dir->filePath(QStringLiteral("files/second.txt")), &error),
             qPrintable(error));
    // The order matters: create() comes before the run, the run gets the backup as its keeper
    // before start(), finish() takes the run's reports, and only then can the manifest be loaded
    // and undone. The backup is declared before the run, so it is destroyed after the run that
    // points to it.
    RunBackup backup;
    QVERIFY2(backup.create(m_dir->filePath(QStringLiteral("backups")), {QStringLiteral("a -> xyz")}, &error),
             qPrintable(error));
    RewriteOptions options;
    options.streamFromBytes = 1024;
    options.streamPieceBytes = 100;
    ReplaceRun run;
    run.setOldContentKeeper(&backup);
    const RuleList rules{{QStringLiteral("a"), QString(300, QLatin1Char('x'))}};
    const QVector<FileReport> reports = runToEnd(
        run, {{replaced, rules}, {linked, rules}, {grown, rules}, {beyond, {{QStringLiteral("c"), {}}}}},
        options);
    QCOMPARE(reports.size(), 4);
    for (const FileReport& report : reports) {
        QVERIFY2(report.status == FileReport::Status::Rewritten, qPrintable(report.failure.text()));
        // Holds for the grown file as well. It starts far below the threshold, and it is the size
        // of its result that sends it the streamed way.
        QVERIFY2(report.streamed, qPrintable(report.filePath));
    }
    QVERIFY(readBytes(grown).size() > 1024);
    QVERIFY(readBytes(replaced).startsWith(QByteArray(300, 'x') + "bc 甲乙\r\n"));
    // Both names must still lead to the same file. Had the linked file been replaced by a new one,
    // this second name would have kept the old content.
    QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("files/second.txt"))), readBytes(linked));
    QCOMPARE(readBytes(beyond), QByteArray("ab\r\n").repeated(int(SizeLimits::streamFromBytes / 4) + 10));
    QCOMPARE(backup.keptFiles(), 4);
    QVERIFY2(backup.finish(reports, &error), qPrintable(error));

    BackupManifest manifest;
    QVERIFY2(manifest.load(backup.runFolder(), &error), qPrintable(error));
    // The undo gets default options, not the lowered threshold of the run. It reports a file that
    // was put back as Rewritten, just as a run does.
    const QVector<FileReport> undone = BackupRestore::undo(manifest, BackupRestore::Options());
    QCOMPARE(undone.size(), 4);
    for (const FileReport& report : undone)
        QVERIFY2(report.status == FileReport::Status::Rewritten, qPrintable(report.failure.text()));
    QCOMPARE(readBytes(replaced), large);
    QCOMPARE(readBytes(linked), large + "linked");
    QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("files/second.txt"))), large + "linked");
    QCOMPARE(readBytes(grown), small);
    QVERIFY2(readBytes(beyond) == huge, "the largest file is not back");
}

namespace {

// Naming the codec keeps the search for an encoding out of these tests. Line ends stay at their
// default, which turns LF into CR LF, so even a file without a match changes.
RewriteOptions utf8Options()
{
    RewriteOptions options;
    options.codec = QTextCodec::codecForName("UTF-8");
    options.countMatches = true;
    return options;
}

// The threads of this process, where the system tells; -1 elsewhere. The thread that closes replaced files
// for the whole process is started first, so that it counts before a run as after it.
int threadCount()
{
    OldFileCloser::instance();
#ifdef Q_OS_LINUX
    // Each thread of the process is one folder here. Where the count is -1, the comparisons of
    // threads before and after hold by themselves and check nothing.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
#else
    return -1;
#endif
}

} // namespace

QVector<ReplaceJob> TestReplaceRun::manyFiles(int count, const char* folder)
{
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("bb")},
                         {QStringLiteral("bb\n"), QStringLiteral("c")}};
    QVector<ReplaceJob> jobs;
    for (int i = 0; i < count; ++i) {
        // Sizes from a few bytes to some 10 KB, with and without matches.
        QByteArray content = "file " + QByteArray::number(i) + "\n";
        // As 37 and 400 share no factor, the first 400 files take each number of lines from 0 to
        // 399 exactly once, in a scattered order. File 0 has none, file 10 has 370 lines of 26
        // bytes, 9628 bytes in all, and file 11 has 7. Small and larger jobs are thus mixed all
        // through the list.
        content += QByteArray("a line of text, not one b\n").repeated((i * 37) % 400);
        const QString name = QString::fromLatin1(folder) + QStringLiteral("/%1.txt").arg(i);
        jobs.append({write(name.toUtf8().constData(), content), rules});
    }
    return jobs;
}

// Reads the files as they are at the time of the call, so it has to come before start().
// Afterwards it would apply the rules a second time to files already rewritten.
QHash<QString, QByteArray> TestReplaceRun::expectedBytes(const QVector<ReplaceJob>& jobs,
                                                         const RewriteOptions& options)
{
    QHash<QString, QByteArray> expected;
    for (const ReplaceJob& job : jobs)
        expected.insert(job.filePath, ContentRewrite::rewrite(readBytes(job.filePath), job.rules, options,
                                                              false, SizeLimits::maxFileBytes)
                                          .bytes);
    return expected;
}

QHash<QString, QByteArray> TestReplaceRun::bytesNow(const QVector<ReplaceJob>& jobs)
{
    QHash<QString, QByteArray> bytes;
    for (const ReplaceJob& job : jobs)
        bytes.insert(job.filePath, readBytes(job.filePath));
    return bytes;
}

void TestReplaceRun::checkWholeOrUntouched(const QVector<ReplaceJob>& jobs,
                                           const QHash<QString, QByteArray>& before,
                                           const QHash<QString, QByteArray>& expected,
                                           const QHash<QString, FileReport>& reported)
{
    // Relies on the two states differing for each file, which manyFiles() ensures: each file has
    // at least one LF that becomes CR LF. A failed check returns from this function only, so the
    // callers have it as their last step.
    for (const ReplaceJob& job : jobs) {
        const QByteArray now = readBytes(job.filePath);
        const auto report = reported.constFind(job.filePath);
        if (report == reported.constEnd())
            QVERIFY2(now == expected.value(job.filePath) || now == before.value(job.filePath),
                     qPrintable(job.filePath));
        else if (report->status == FileReport::Status::Rewritten)
            QVERIFY2(now == expected.value(job.filePath), qPrintable(job.filePath));
        else
            QVERIFY2(now == before.value(job.filePath), qPrintable(job.filePath));
    }
}

void TestReplaceRun::smallFileGrownBeyondTheThresholdIsRewritten_data()
{
    // Each content must start below the 32 bytes set in the test and end above them. In UTF-32 the
    // ten digits alone take 40 bytes. That row also gives its length of 16, because the literal
    // holds zero bytes, at which QByteArray would otherwise stop.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<RuleList>("rules");

    const RuleList growing{{QStringLiteral("a"), QStringLiteral("0123456789")}};
    QTest::newRow("utf-16, piece by piece")
        << QByteArray("\xFF\xFE") +
               QTextCodec::codecForName("UTF-16LE")->fromUnicode(QStringLiteral("ab\nab\n"))
        << growing;
    // These two only the way through the text takes.
    QTest::newRow("utf-32") << QByteArray("\xFF\xFE\0\0a\0\0\0b\0\0\0\n\0\0\0", 16) << growing;
    // These three bytes become at most four once the line end is converted, so they pass 32 only
    // if the empty keyword matches at least three times: two matches would give 24 bytes.
    QTest::newRow("empty keyword") << QByteArray("ab\n")
                                   << RuleList{{QString(), QStringLiteral("0123456789")}};
}

// A small file whose result grows beyond the size from which files are streamed is rewritten whole where it
// cannot be streamed: the limit of a result held whole is the one of the way through the text, not that size.
void TestReplaceRun::smallFileGrownBeyondTheThresholdIsRewritten()
{
    QFETCH(QByteArray, content);
    QFETCH(RuleList, rules);

    RewriteOptions options; // each file in the encoding of its mark, else UTF-8
    const ContentRewrite::Result expected = ContentRewrite::rewrite(content, rules, options, false);
    QCOMPARE(expected.error, FileText::Error::None);
    options.streamFromBytes = 32;
    options.streamPieceBytes = 7;
    // Guards the test's own premise. Without it, a changed rule or row could stay on one side of
    // the threshold and the test would succeed without touching the case it is for.
    QVERIFY(content.size() < options.streamFromBytes && expected.bytes.size() > options.streamFromBytes);
    const QString path = write("grown.txt", content);
    ReplaceRun run;
    const QVector<FileReport> reports = runToEnd(run, {{path, rules}}, options);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().failure.kind, ReplaceFailure::Kind::None);
    QCOMPARE(reports.first().status, FileReport::Status::Rewritten);
    QCOMPARE(readBytes(path), expected.bytes);
}

void TestReplaceRun::manyFilesEachReportedOnce_data()
{
    QTest::addColumn<int>("workerLimit");
    QTest::newRow("one worker") << 1;
    QTest::newRow("sixteen workers") << 16;
    QTest::newRow("the run's choice") << 0;
}

// Every file is reported once, with its progress counted in order, and rewritten as the whole-content path
// rewrites it; no thread of the run is left once it finished.
void TestReplaceRun::manyFilesEachReportedOnce()
{
    QFETCH(int, workerLimit);
    const QVector<ReplaceJob> jobs = manyFiles(400);
    const RewriteOptions options = utf8Options();
    const QHash<QString, QByteArray> expected = expectedBytes(jobs, options);
    // Taken before the run exists, so that its workers are not part of the number they are later
    // compared with.
    const int threadsBefore = threadCount();

    ReplaceRun run;
    run.setWorkerLimit(workerLimit);
    QHash<QString, int> reportsOf;
    QVector<int> progressSeen;
    int finishedAfter = -1;
    int mostThreads = threadsBefore;
    // A failed QCOMPARE in here leaves only the lambda, but it still marks the test as failed.
    // Threads are counted at each report, as that is when other workers are likely to be busy;
    // after finished() the peak would be gone.
    connect(&run, &ReplaceRun::fileReported, [&](const FileReport& report) {
        ++reportsOf[report.filePath];
        QCOMPARE(report.status, FileReport::Status::Rewritten);
        mostThreads = std::max(mostThreads, threadCount());
    });
    connect(&run, &ReplaceRun::progress, [&](int done, int total) {
        QCOMPARE(total, jobs.size());
        progressSeen.append(done);
    });
    // Notes how many progress signals had come by the end. Anything but 400 would mean that
    // finished() overtook a report, or came while files were still open.
    connect(&run, &ReplaceRun::finished, [&] { finishedAfter = progressSeen.size(); });
    QSignalSpy finished(&run, &ReplaceRun::finished);
    run.start(jobs, options);
    QVERIFY(finished.wait(60000));

    // Small files, so the run's choice is twice the workers it keeps for large ones.
    const int workersAllowed = workerLimit > 0 ? workerLimit : 2 * ReplaceRun::maxRunningWorkers();
    QVERIFY2(mostThreads <= threadsBefore + workersAllowed,
             qPrintable(QStringLiteral("%1 threads, %2 before").arg(mostThreads).arg(threadsBefore)));
    QCOMPARE(finishedAfter, jobs.size());
    QCOMPARE(reportsOf.size(), jobs.size());
    for (const ReplaceJob& job : jobs) {
        QCOMPARE(reportsOf.value(job.filePath), 1);
        QVERIFY2(readBytes(job.filePath) == expected.value(job.filePath), qPrintable(job.filePath));
    }
    for (int i = 0; i < progressSeen.size(); ++i)
        QCOMPARE(progressSeen.at(i), i + 1);
    // Ended by then, though the system may take a moment to let a thread go.
    QTRY_COMPARE(threadCount(), threadsBefore);
    QCOMPARE(finished.size(), 1);
}

// Stopped from a report's receiver: nothing more is reported, no file is left half-written, and no thread
// is left behind.
void TestReplaceRun::stopInTheMiddleLeavesEveryFileWholeOrUntouched()
{
    const QVector<ReplaceJob> jobs = manyFiles(600);
    const RewriteOptions options = utf8Options();
    const QHash<QString, QByteArray> before = bytesNow(jobs);
    const QHash<QString, QByteArray> expected = expectedBytes(jobs, options);
    const int threadsBefore = threadCount();
    ReplaceRun run;
    QHash<QString, FileReport> reported;
    int reportsAfterStop = 0;
    bool stopped = false;
    connect(&run, &ReplaceRun::fileReported, [&](const FileReport& report) {
        // The flag is set before stop() is called, so a report sent from inside stop() counts as
        // late too. The 50th report may be one of a batch, and the rest of that batch must be
        // dropped as well.
        if (stopped) {
            ++reportsAfterStop;
            return;
        }
        reported.insert(report.filePath, report);
        if (reported.size() == 50) {
            stopped = true;
            run.stop();
        }
    });
    QSignalSpy finished(&run, &ReplaceRun::finished);
    run.start(jobs, options);
    // Waits for the flag and not for finished(), which a stopped run does not emit.
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 60000);
    QTRY_COMPARE(threadCount(), threadsBefore);
    // Gives reports that were already queued the time to arrive. Without a turn of the event loop,
    // the zero below would prove little.
    QTest::qWait(100);
    QCOMPARE(reportsAfterStop, 0);
    QVERIFY2(finished.isEmpty(), "a stopped run does not finish");
    checkWholeOrUntouched(jobs, before, expected, reported);
}

// Wound down in the middle: the waiting jobs report Stopped at once, the running ones as usual, each job
// once, and finished() follows the last.
void TestReplaceRun::windDownInTheMiddleReportsEveryJob()
{
    const QVector<ReplaceJob> jobs = manyFiles(600);
    const RewriteOptions options = utf8Options();
    const QHash<QString, QByteArray> before = bytesNow(jobs);
    const QHash<QString, QByteArray> expected = expectedBytes(jobs, options);
    ReplaceRun run;
    QHash<QString, FileReport> reported;
    int duplicates = 0;
    int reportsAtFinish = -1;
    connect(&run, &ReplaceRun::fileReported, [&](const FileReport& report) {
        // Adds 1 when the path is already known, so it must come before the insert.
        duplicates += reported.contains(report.filePath);
        reported.insert(report.filePath, report);
        // windDown() can report the waiting jobs before it returns, so this receiver may be
        // entered again from within itself. The 50th report is already inserted by then and the
        // count goes on from 51, so the condition does not hold a second time.
        if (reported.size() == 50)
            run.windDown();
    });
    connect(&run, &ReplaceRun::finished, [&] { reportsAtFinish = reported.size(); });
    QSignalSpy finished(&run, &ReplaceRun::finished);
    run.start(jobs, options);
    QVERIFY(finished.wait(60000));
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(duplicates, 0);
    QCOMPARE(reported.size(), jobs.size());
    QCOMPARE(reportsAtFinish, jobs.size());
    int stopped = 0;
    for (const FileReport& report : qAsConst(reported)) {
        if (report.failure.kind == ReplaceFailure::Kind::Stopped)
            ++stopped;
        else
            QCOMPARE(report.status, FileReport::Status::Rewritten);
    }
    // With no job stopped, all the checks on stopped files would hold for an empty set and the
    // test would show nothing.
    QVERIFY2(stopped > 0, "every file was rewritten before the wind-down");
    // finished() lists the stopped jobs among its failures. No file failed for another reason, so
    // the two numbers are equal.
    QCOMPARE(finished.first().first().value<QVector<ReplaceRun::Failure>>().size(), stopped);
    // Counted apart from the files that failed.
    PreviewSummary summary;
    for (const FileReport& report : qAsConst(reported))
        summary.add(report);
    QCOMPARE(summary.count(PreviewSummary::Outcome::Stopped), stopped);
    QCOMPARE(summary.count(PreviewSummary::Outcome::Failed), 0);
    checkWholeOrUntouched(jobs, before, expected, reported);
}

void TestReplaceRun::aLargeFileTellsHowFarItsReadingIs_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("run") << false;
    QTest::newRow("dry run") << true;
}

// Only a file from the given size on tells, in rising steps of about a hundredth, and no more than a
// hundred and one times; a smaller one, streamed or not, never does.
void TestReplaceRun::aLargeFileTellsHowFarItsReadingIs()
{
    QFETCH(bool, dryRun);
    // The large file is above the 512 KiB set below and is the only one to tell. The second has
    // 140000 bytes, enough to be streamed from 64 KiB on but too few to tell, and the third is not
    // even streamed. In pieces of 4 KiB the large file takes 240 reads, so telling after each
    // piece would break the limit of 101.
    const QByteArray largeContent = QByteArray("a line of text\n").repeated(64 * 1024); // 960 KiB
    const QString large = write("large.txt", largeContent);
    const QString streamedSmall = write("streamed.txt", QByteArray("a line\n").repeated(20000));
    const QString small = write("small.txt", "a small one");
    RewriteOptions options = utf8Options();
    options.dryRun = dryRun;
    options.streamFromBytes = 64 * 1024;
    options.streamPieceBytes = 4 * 1024;
    ReplaceRun run;
    run.setFileProgressFrom(512 * 1024);
    QVector<QVariantList> told;
    connect(&run, &ReplaceRun::fileProgress, [&](const QString& path, qint64 done, qint64 total) {
        told.append({path, done, total});
    });
    const RuleList rules{{QStringLiteral("a"), QStringLiteral("b")}};
    const QVector<FileReport> reports =
        runToEnd(run, {{large, rules}, {streamedSmall, rules}, {small, rules}}, options);
    QCOMPARE(reports.size(), 3);
    QTest::qWait(20); // any still queued
    QVERIFY2(told.size() >= 50 && told.size() <= 101, qPrintable(QString::number(told.size())));
    qint64 last = 0;
    for (const QVariantList& step : qAsConst(told)) {
        QCOMPARE(step.at(0).toString(), large);
        QCOMPARE(step.at(2).toLongLong(), qint64(largeContent.size()));
        const qint64 done = step.at(1).toLongLong();
        // As last starts at 0, a first step of 0 is refused, and so is a repeated one or one that
        // goes back.
        QVERIFY2(done > last && done <= largeContent.size(), qPrintable(QString::number(done)));
        last = done;
    }
    // The last step must lie in the final hundredth, from 973209 of 983040 bytes on. It need not
    // be the full size.
    QVERIFY2(last >= largeContent.size() * 99 / 100, qPrintable(QString::number(last)));
}

// The same run object serves the next run at once, started from the end of the last.
void TestReplaceRun::aRunStartedWhenTheLastFinished()
{
    // The two sets lie in different folders, so no path occurs twice and one report for each path
    // is right over both runs.
    const QVector<ReplaceJob> first = manyFiles(200, "first");
    const QVector<ReplaceJob> second = manyFiles(300, "second");
    const RewriteOptions options = utf8Options();
    const QHash<QString, QByteArray> expected = expectedBytes(first + second, options);
    ReplaceRun run;
    QHash<QString, int> reportsOf;
    QVector<int> totals;
    connect(&run, &ReplaceRun::fileReported, [&](const FileReport& report) { ++reportsOf[report.filePath]; });
    connect(&run, &ReplaceRun::progress, [&](int done, int total) {
        // Holds once in each run, at its last file, which gives 200 and then 300. A count carried
        // over from the first run would spoil the second number.
        if (done == total)
            totals.append(total);
    });
    QSignalSpy finished(&run, &ReplaceRun::finished);
    // start() is called while finished() is still being emitted, so the run must be done with its
    // own state before it emits. The condition keeps the end of the second run from starting it
    // yet again.
    connect(&run, &ReplaceRun::finished, [&] {
        if (finished.size() == 1) // the spy was connected first
            run.start(second, options);
    });
    run.start(first, options);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
    QCOMPARE(totals, (QVector<int>{first.size(), second.size()}));
    QCOMPARE(reportsOf.size(), first.size() + second.size());
    for (const ReplaceJob& job : first + second) {
        QCOMPARE(reportsOf.value(job.filePath), 1);
        QVERIFY2(readBytes(job.filePath) == expected.value(job.filePath), qPrintable(job.filePath));
    }
}

// Reports are handed over in batches; a receiver that takes a few milliseconds per report (the preview adds
// table rows) must still let the thread's event loop run between slices of a batch, or the window stalls for
// as long as the whole batch takes.
void TestReplaceRun::slowReceiversLeaveTheEventLoopRunning()
{
    const QVector<ReplaceJob> jobs = manyFiles(120);
    ReplaceRun run;
    run.setWorkerLimit(16);
    int loopTurns = 0;
    // With an interval of 0 the timer fires each time the event loop gets round to it, so the
    // counter stands still for as long as the run keeps the thread to itself.
    QTimer eachTurn;
    eachTurn.setInterval(0);
    connect(&eachTurn, &QTimer::timeout, [&] { ++loopTurns; });
    eachTurn.start();
    int reportsSinceTurn = 0;
    int lastTurn = -1;
    int mostReportsInOneTurn = 0;
    connect(&run, &ReplaceRun::fileReported, [&](const FileReport&) {
        // Reports with no timer tick between them share one value of loopTurns. If the counter
        // stands at 7 for three reports they count 1, 2, 3, and once a tick makes it 8 the next
        // report starts at 1 again. The -1 in lastTurn makes the very first report start at 1 too.
        reportsSinceTurn = loopTurns == lastTurn ? reportsSinceTurn + 1 : 1;
        lastTurn = loopTurns;
        mostReportsInOneTurn = std::max(mostReportsInOneTurn, reportsSinceTurn);
        // Blocks the thread as a slow receiver would. Two reports take at least 6 ms and may leave
        // the slice open, but the third brings it to at least 9 ms, beyond the 8 at which it ends.
        QThread::msleep(3);
    });
    QSignalSpy finished(&run, &ReplaceRun::finished);
    run.start(jobs, utf8Options());
    QVERIFY(finished.wait(60000));
    // A slice ends once it has taken 8 ms: at most three reports of at least 3 ms each.
    QVERIFY2(mostReportsInOneTurn <= 3, qPrintable(QString::number(mostReportsInOneTurn)));
}

// Makes a main() with a QCoreApplication, which gives the event loop that the waits and queued
// signals need, but no display. The .moc file is included below because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestReplaceRun)
#include "tst_replacerun.moc"
