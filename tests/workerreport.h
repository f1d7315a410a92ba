#pragma once

#include "rep.h"

#include <QSignalSpy>
#include <QString>
#include <QTextCodec>

#include <functional>

// What one worker reported.
struct WorkerReport
{
    int done = 0;
    int failed = 0;
    QString path;
    QString reason;
};

// Runs one worker on its own thread to its end, as a replace run does, and collects what it reported. The
// worker reads and writes in the encoding in force when it is called; afterRead runs between its read and its
// write. With streamFrom, files larger than that many bytes are rewritten piece by piece.
inline WorkerReport runWorker(const QString& path, const RuleList& rules,
                              std::function<void()> afterRead = {}, qint64 streamFrom = -1)
{
    Rep worker(path, rules);
    if (streamFrom >= 0) {
        RewriteOptions options;
        options.codec = QTextCodec::codecForLocale();
        options.streamFromBytes = streamFrom;
        options.streamPieceBytes = 2;
        worker.setOptions(options);
    }
    worker.setAfterReadHook(std::move(afterRead));
    QSignalSpy doneSpy(&worker, &Rep::done);
    QSignalSpy failedSpy(&worker, &Rep::failed);
    worker.start();
    worker.wait();
    WorkerReport report;
    report.done = doneSpy.count();
    report.failed = failedSpy.count();
    if (!failedSpy.isEmpty()) {
        report.path = failedSpy.first().at(0).toString();
        report.reason = failedSpy.first().at(1).toString();
    }
    return report;
}
