#pragma once

#include "filereport.h"
#include "filerewrite.h"

#include <QString>
#include <QThread>

#include <functional>

// One file rewritten (see FileRewrite) on a thread of its own. Ends with exactly one report: reported() with
// what was done, and besides done() once the new content is in place (or the file was left alone on purpose),
// or failed() with a short reason.
class Rep : public QThread
{
    Q_OBJECT
public:
    // To be called on the thread that sets the encoding, so a later change of it cannot split one run
    // between two encodings.
    Rep(QString filePath, RuleList rules, QObject* parent = nullptr);
    ~Rep() override;
    void setCodec(QTextCodec* textCodec) { rewrite.setCodec(textCodec); }
    void setOptions(const RewriteOptions& rewriteOptions) { rewrite.setOptions(rewriteOptions); }
    void setOldContentKeeper(OldContentKeeper* oldContentKeeper)
    {
        rewrite.setOldContentKeeper(oldContentKeeper);
    }
    void setLargeFileSlots(LargeFileSlots* pool, qint64 largeFrom)
    {
        rewrite.setLargeFileSlots(pool, largeFrom);
    }
    // Runs on the worker's thread right after the file was read, before anything is written.
    void setAfterReadHook(std::function<void()> hook) { rewrite.setAfterReadHook(std::move(hook)); }

signals:
    void done();
    void failed(const QString& filePath, const QString& reason);
    void reported(const FileReport& report);

protected:
    void run() override;

private:
    FileRewrite rewrite;
};
