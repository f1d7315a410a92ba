#include "rep.h"

#include "idleeventdispatcher.h"

Rep::Rep(QString filePath, RuleList rules, QObject* parent)
    : QThread(parent), rewrite(std::move(filePath), std::move(rules))
{
    // The thread body runs no event loop, so the thread needs no real dispatcher; the thread owns this one
    // and deletes it when it finishes.
    setEventDispatcher(new IdleEventDispatcher);
}

// Deleted right after its report, a worker's thread may still be winding down, deleting its dispatcher on the
// way: that is waited for first. A worker that never ran still holds its dispatcher; an ended one holds none.
Rep::~Rep()
{
    wait();
    delete eventDispatcher();
}

void Rep::run()
{
    const FileReport report = rewrite.run();
    emit reported(report);
    if (report.status == FileReport::Status::Failed)
        emit failed(rewrite.path(), report.failure.text());
    else
        emit done();
}
