#pragma once

#include <QEventLoop>
#include <QThread>

#include <memory>
#include <utility>

// Does work on a thread of its own while this thread's event loop goes on, so the window keeps painting and
// answering, and returns its result. The caller keeps the user from starting anything that the work must
// not meet meanwhile (the user's input waits, unless flags let it through). Should the application quit
// meanwhile, the work is still waited for.
template <typename Work>
auto inBackground(Work work, QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents)
    -> decltype(work())
{
    decltype(work()) result{};
    std::unique_ptr<QThread> thread(QThread::create([&result, &work] { result = work(); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec(flags);
    thread->wait();
    return result;
}
