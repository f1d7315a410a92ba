#include "runworker.h"

#include "filerewrite.h"
#include "idleeventdispatcher.h"
#include "runqueue.h"

#include <utility>

RunWorker::RunWorker(const Setting& setting, ReplaceJob first) : m_setting(setting), m_first(std::move(first))
{
    // The thread runs no event loop, so it needs no real dispatcher; the thread owns this one and deletes it
    // when it finishes.
    setEventDispatcher(new IdleEventDispatcher);
}

// A worker that never ran still holds its dispatcher; an ended one holds none.
RunWorker::~RunWorker()
{
    wait();
    delete eventDispatcher();
}

void RunWorker::run()
{
    ReplaceJob job = std::move(m_first);
    FileReport report;
    do {
        FileRewrite rewrite(std::move(job.filePath), std::move(job.rules));
        rewrite.setOptions(m_setting.options);
        rewrite.setOldContentKeeper(m_setting.keeper);
        rewrite.setLargeFileSlots(m_setting.largeFileSlots, m_setting.largeFileBytes);
        rewrite.setProgress(m_setting.fileProgress, m_setting.fileProgressFromBytes);
        report = rewrite.run();
    } while (m_setting.queue->finishAndTakeNext(std::move(report), m_setting.number, &job));
}
