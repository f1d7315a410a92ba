#include "rep.h"

#include "filewriter.h"
#include "idleeventdispatcher.h"
#include "rewrite.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextCodec>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

} // namespace

Rep::Rep(QString filePath, RuleList rules, QObject* parent)
    : QThread(parent), filePath(std::move(filePath)), rules(std::move(rules)),
      codec(QTextCodec::codecForLocale())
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
    const QString reason = rewriteFile();
    if (reason.isEmpty())
        emit done();
    else
        emit failed(filePath, reason);
}

QString Rep::rewriteFile() const
{
    // Opening a missing file for writing would create it; a listed file that vanished is reported instead.
    // Asked for the link first: for a file that is no link, that one look-up answers the existence too.
    const QFileInfo info(filePath);
    const bool isLink = info.isSymLink();
    if (!info.exists()) {
        qDebug("file_r  Can't open the file!");
        return text("文件不存在");
    }
    // A link stays a link: its target gets the new content.
    const QString target = isLink ? info.canonicalFilePath() : filePath;

    QFile file(target);
    // Read and write access up front, so a protected file fails before any work is done.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        qDebug("file_r  Can't open the file!");
        return text("无法打开: ") + file.errorString();
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return text("无法读取: ") + file.errorString();
    file.close();

    // The text is built for the log only when the log takes it: this is the hot path.
    const bool logText = QLoggingCategory::defaultCategory()->isDebugEnabled();
    const Rewrite::Result result = Rewrite::rewrite(content, rules, codec, logText);
    const bool rulesApplied =
        result.error == FileText::Error::None || result.error == FileText::Error::Unencodable;
    if (logText && rulesApplied)
        qDebug() << "string::" << result.text;
    if (result.error != FileText::Error::None)
        return FileText::errorText(result.error);

    const FileWriter::Outcome outcome = FileWriter::replaceContent(target, result.bytes, content);
    switch (outcome.status) {
    case FileWriter::Outcome::Written:
        return QString();
    case FileWriter::Outcome::NotOpened:
        qDebug("file_w  Can't open the file!");
        return text("无法写入: ") + outcome.detail;
    case FileWriter::Outcome::Failed:
        break;
    }
    return outcome.detail;
}
