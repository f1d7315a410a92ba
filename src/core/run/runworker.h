#pragma once

#include "filerewrite.h"
#include "replacejob.h"
#include "rewriteoptions.h"

#include <QThread>

class LargeFileSlots;
class OldContentKeeper;
class RunQueue;

// One thread of a replace run: rewrites the job it was given, then the next of the run's queue, and so on,
// leaving every file's report in the queue; ends where the queue has no job left to start.
class RunWorker : public QThread
{
    Q_OBJECT
public:
    struct Setting
    {
        RunQueue* queue = nullptr;
        int number = 0; // among the run's workers, from 0
        RewriteOptions options;
        OldContentKeeper* keeper = nullptr;
        LargeFileSlots* largeFileSlots = nullptr;
        qint64 largeFileBytes = 0;
        FileRewrite::Progress fileProgress;
        qint64 fileProgressFromBytes = 0;
    };

    RunWorker(const Setting& setting, ReplaceJob first);
    ~RunWorker() override;

protected:
    void run() override;

private:
    const Setting m_setting;
    ReplaceJob m_first;
};
