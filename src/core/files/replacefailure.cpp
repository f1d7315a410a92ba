#include "replacefailure.h"

#include <QCoreApplication>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

} // namespace

ReplaceFailure ReplaceFailure::of(const FileWriter::Outcome& outcome)
{
    switch (outcome.status) {
    case FileWriter::Outcome::Written:
        return {};
    case FileWriter::Outcome::NotOpened:
        return {Kind::NotWritten, outcome.detail};
    case FileWriter::Outcome::Changed:
        return {Kind::Changed, QString()};
    case FileWriter::Outcome::NotKept:
        return {Kind::NotBackedUp, outcome.detail};
    case FileWriter::Outcome::Failed:
        break;
    }
    return {Kind::WriteFailed, outcome.detail};
}

QString ReplaceFailure::text() const
{
    switch (kind) {
    case Kind::None:
        break;
    case Kind::Missing:
        return ::text("文件不存在");
    case Kind::NotOpened:
        return ::text("无法打开: ") + detail;
    case Kind::NotRead:
        return ::text("无法读取: ") + detail;
    case Kind::NotText:
        return ::text("不是文本文件");
    case Kind::Undecodable:
        return ::text("编码不符");
    case Kind::Unencodable:
        return ::text("替换后含当前编码无法表示的字符");
    case Kind::NotWritten:
        return ::text("无法写入: ") + detail;
    case Kind::WriteFailed:
        return detail;
    case Kind::NotStarted:
        return ::text("无法启动替换线程");
    case Kind::TooLarge:
        return ::text("文件过大");
    case Kind::ResultTooLarge:
        return ::text("替换后文件过大");
    case Kind::Changed:
        return ::text("替换期间文件被其他程序修改");
    case Kind::Stopped:
        return ::text("替换已停止，文件未变");
    case Kind::NotBackedUp:
        return ::text("无法备份原内容，文件未改: ") + detail;
    case Kind::ChangedSinceRun:
        return ::text("替换后文件又被修改，未还原");
    case Kind::BackupMissing:
        return ::text("备份中没有原内容，无法还原");
    case Kind::BackupDamaged:
        return ::text("备份内容已损坏，未还原");
    case Kind::NotRecorded:
        return ::text("备份记录无效，未还原: ") + detail;
    case Kind::LinkOnPath:
        return ::text("路径上有链接，未还原: ") + detail;
    }
    return QString();
}

QString ReplaceFailure::key() const
{
    switch (kind) {
    case Kind::None:
        break;
    case Kind::Missing:
        return QStringLiteral("missing");
    case Kind::NotOpened:
        return QStringLiteral("not-opened");
    case Kind::NotRead:
        return QStringLiteral("not-read");
    case Kind::NotText:
        return QStringLiteral("not-text");
    case Kind::Undecodable:
        return QStringLiteral("undecodable");
    case Kind::Unencodable:
        return QStringLiteral("unencodable");
    case Kind::NotWritten:
        return QStringLiteral("not-written");
    case Kind::WriteFailed:
        return QStringLiteral("write-failed");
    case Kind::NotStarted:
        return QStringLiteral("not-started");
    case Kind::TooLarge:
        return QStringLiteral("too-large");
    case Kind::ResultTooLarge:
        return QStringLiteral("result-too-large");
    case Kind::Changed:
        return QStringLiteral("changed-meanwhile");
    case Kind::Stopped:
        return QStringLiteral("stopped");
    case Kind::NotBackedUp:
        return QStringLiteral("not-backed-up");
    case Kind::ChangedSinceRun:
        return QStringLiteral("changed-since-run");
    case Kind::BackupMissing:
        return QStringLiteral("backup-missing");
    case Kind::BackupDamaged:
        return QStringLiteral("backup-damaged");
    case Kind::NotRecorded:
        return QStringLiteral("not-recorded");
    case Kind::LinkOnPath:
        return QStringLiteral("link-on-path");
    }
    return QString();
}
