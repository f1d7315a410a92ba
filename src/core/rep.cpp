#include "rep.h"

#include "filesystemcalls.h"
#include "filewriter.h"
#include "idleeventdispatcher.h"
#include "largefileslots.h"
#include "rewrite.h"
#include "sizelimits.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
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
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        qDebug("file_r  Can't open the file!");
        return text("无法打开: ") + file.errorString();
    }
    FileSystemCalls::Identity readAs;
    QString error;
    if (!FileSystemCalls::identityOf(file, &readAs, &error))
        return text("无法读取: ") + error;
    if (readAs.size > SizeLimits::maxFileBytes)
        return FileText::errorText(FileText::Error::TooLarge);
    const bool large = largeFileSlots && readAs.size > largeFileBytes;
    if (large && !largeFileSlots->acquire())
        return text("替换已停止，文件未变"); // the run was stopped while this worker waited
    const auto releaseSlot = qScopeGuard([this, large] {
        if (large)
            largeFileSlots->release();
    });
    if (large) {
        // The file may have changed while this worker waited.
        if (!FileSystemCalls::identityOf(file, &readAs, &error))
            return text("无法读取: ") + error;
        if (readAs.size > SizeLimits::maxFileBytes)
            return FileText::errorText(FileText::Error::TooLarge);
    }
    QByteArray content;
    switch (readWhole(file, readAs.size, &content)) {
    case ReadOutcome::Read:
        break;
    case ReadOutcome::Failed:
        return text("无法读取: ") + file.errorString();
    case ReadOutcome::SizeChanged:
        return changedMeanwhile();
    }
    file.close();
    if (afterRead)
        afterRead();

    // The text is built for the log only when the log takes it: this is the hot path.
    const bool logText = QLoggingCategory::defaultCategory()->isDebugEnabled();
    const Rewrite::Result result = Rewrite::rewrite(content, rules, codec, logText);
    if (result.hasText)
        qDebug() << "string::" << result.text;
    if (result.error != FileText::Error::None)
        return FileText::errorText(result.error);

    const FileWriter::Outcome outcome = FileWriter::replaceContent(target, result.bytes, content, readAs);
    switch (outcome.status) {
    case FileWriter::Outcome::Written:
        return QString();
    case FileWriter::Outcome::NotOpened:
        qDebug("file_w  Can't open the file!");
        return text("无法写入: ") + outcome.detail;
    case FileWriter::Outcome::Changed:
        return changedMeanwhile();
    case FileWriter::Outcome::Failed:
        break;
    }
    return outcome.detail;
}

QString Rep::changedMeanwhile()
{
    return text("替换期间文件被其他程序修改");
}

// Exactly the size the file had when it was opened: fewer or more bytes mean another program is writing it.
Rep::ReadOutcome Rep::readWhole(QFile& file, qint64 size, QByteArray* content)
{
    content->resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 read = file.read(content->data() + done, size - done);
        if (read < 0)
            return ReadOutcome::Failed;
        if (read == 0)
            return ReadOutcome::SizeChanged;
        done += read;
    }
    char more;
    const qint64 beyond = file.read(&more, 1);
    if (beyond < 0)
        return ReadOutcome::Failed;
    return beyond == 0 ? ReadOutcome::Read : ReadOutcome::SizeChanged;
}
