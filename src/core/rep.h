#pragma once

#include "rule.h"

#include <QString>
#include <QThread>

#include <functional>

class QFile;
class LargeFileSlots;
class QTextCodec;

// Rewrites one file on a thread of its own: reads it whole, applies the rules in order, writes the result
// back in the encoding that was in force when the worker was created. Ends with exactly one report:
// done() once the new content is in place, or failed() with a short reason, the file then left as it was
// (the one exception, an interrupted in-place write that could not even put the old content back, says so).
// A file that another program changes between the read and the replacement keeps that program's version.
class Rep : public QThread
{
    Q_OBJECT
public:
    // To be called on the thread that sets the encoding, so a later change of it cannot split one run
    // between two encodings.
    Rep(QString filePath, RuleList rules, QObject* parent = nullptr);
    ~Rep() override;
    // A run that creates its workers one by one as others finish hands each the encoding of the press.
    void setCodec(QTextCodec* textCodec) { codec = textCodec; }
    // Files larger than largeFrom bytes are read only while this worker holds one of the slots, so that a run
    // keeps only as many large files in memory at once as it has slots.
    void setLargeFileSlots(LargeFileSlots* pool, qint64 largeFrom)
    {
        largeFileSlots = pool;
        largeFileBytes = largeFrom;
    }

    // Runs on the worker's thread right after the file was read, before anything is written: lets tests act
    // as another program would in that moment.
    void setAfterReadHook(std::function<void()> hook) { afterRead = std::move(hook); }

signals:
    void done();
    void failed(const QString& filePath, const QString& reason);

protected:
    void run() override;

private:
    enum class ReadOutcome
    {
        Read,
        Failed,
        SizeChanged,
    };

    // Empty on success, else the reason.
    QString rewriteFile() const;
    static ReadOutcome readWhole(QFile& file, qint64 size, QByteArray* content);
    static QString changedMeanwhile();

    QString filePath;
    RuleList rules;
    QTextCodec* codec;
    LargeFileSlots* largeFileSlots = nullptr;
    qint64 largeFileBytes = 0;
    std::function<void()> afterRead;
};
