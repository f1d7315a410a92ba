#pragma once

#include "rule.h"

#include <QString>
#include <QThread>

class QTextCodec;

// Rewrites one file on a thread of its own: reads it whole, applies the rules in order, writes the result
// back in the encoding that was in force when the worker was created. Ends with exactly one report:
// done() once the new content is in place, or failed() with a short reason, the file then left as it was
// (the one exception, an interrupted in-place write that could not even put the old content back, says so).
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

signals:
    void done();
    void failed(const QString& filePath, const QString& reason);

protected:
    void run() override;

private:
    // Empty on success, else the reason.
    QString rewriteFile() const;

    QString filePath;
    RuleList rules;
    QTextCodec* codec;
};
