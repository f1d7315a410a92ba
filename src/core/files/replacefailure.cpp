/*
 * Builds the reason a file was refused, as a kind with a detail, and puts it into words. The
 * factories turn a file kind, a character that cannot be converted or a writer's outcome into such
 * a value. text() then gives translated words for the user and key() a fixed name for scripts.
 * What a factory stores as detail must suit text(), which puts its own words before it, shows it
 * alone, or, for NotRegular, looks it up as a key in kindNames.
 */
#include "replacefailure.h"

#include <QCoreApplication>

namespace {

// The member functions call this as ::text, since inside ReplaceFailure the plain name finds the
// member text().
QString text(const char* source)
{
    // The context must be the one given to QT_TRANSLATE_NOOP in kindNames, or the lookup finds no
    // translation for those words.
    return QCoreApplication::translate("Widget", source);
}

using FileSystemCalls::FileKind;

// Stable names of what a path can lead to, kept as a refusal's detail.
struct KindName
{
    FileKind kind;
    // Not translated, so a stored detail stays the same in every language.
    const char* key;
    // The source words, only marked for translation in the table; kindShown() translates them when
    // they are shown.
    const char* shown;
};

const KindName kindNames[] = {
    {FileKind::Directory, "directory", QT_TRANSLATE_NOOP("Widget", "目录")},
    {FileKind::CharacterDevice, "character-device", QT_TRANSLATE_NOOP("Widget", "字符设备")},
    {FileKind::BlockDevice, "block-device", QT_TRANSLATE_NOOP("Widget", "块设备")},
    {FileKind::Pipe, "pipe", QT_TRANSLATE_NOOP("Widget", "命名管道")},
    {FileKind::Socket, "socket", QT_TRANSLATE_NOOP("Widget", "套接字")},
    {FileKind::Other, "other", QT_TRANSLATE_NOOP("Widget", "特殊文件")},
};

// The way back from notRegular(): "pipe" gives the translated words for a named pipe. A key
// without a row gets the same words as "other".
QString kindShown(const QString& key)
{
    for (const KindName& name : kindNames) {
        if (key == QLatin1String(name.key))
            return text(name.shown);
    }
    return text("特殊文件");
}

} // namespace

// Stores the key and not the shown words, so that the language is chosen only when text() is
// called.
ReplaceFailure ReplaceFailure::notRegular(FileKind fileKind)
{
    for (const KindName& name : kindNames) {
        if (name.kind == fileKind)
            return {Kind::NotRegular, QLatin1String(name.key)};
    }
    // A file kind without a row is still refused, as "other", so the detail is not left empty.
    return {Kind::NotRegular, QStringLiteral("other")};
}

ReplaceFailure ReplaceFailure::unconvertible(const QString& encoding, int line, int column, uint codePoint)
{
    // Made from UCS-4 because a code point above U+FFFF takes two UTF-16 units, which one QChar
    // cannot hold.
    const QString character = QString::fromUcs4(&codePoint, 1);
    // At least four digits: E9 becomes 00E9, while 1F600 keeps its five.
    const QString number = QString::number(codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return {Kind::Unconvertible, encoding + ::text("：第 ") + QString::number(line) + ::text(" 行第 ") +
                                     QString::number(column) + ::text(" 列的“") + character + ::text("”(U+") +
                                     number + QLatin1Char(')')};
}

// Written and NotProduced both come back as no failure, so isFailure() being false does not prove
// that the file was written; a caller that must know looks at the outcome's status.
ReplaceFailure ReplaceFailure::of(const FileWriter::Outcome& outcome)
{
    switch (outcome.status) {
    case FileWriter::Outcome::Written:
        return {};
    case FileWriter::Outcome::NotOpened:
        return {Kind::NotWritten, outcome.detail};
    case FileWriter::Outcome::Changed:
        // The detail is dropped, as text() has a full sentence for this kind.
        return {Kind::Changed, QString()};
    case FileWriter::Outcome::NotKept:
        return {Kind::NotBackedUp, outcome.detail};
    case FileWriter::Outcome::NotProduced:
        return {}; // the producer's reason is its own, which its caller reports
    case FileWriter::Outcome::Failed:
        // Leaves the switch for the return below, which also takes any status not listed and keeps
        // the writer's detail.
        break;
    }
    return {Kind::WriteFailed, outcome.detail};
}

// Translated at each call, so the result follows the translators installed at that time. None
// gives an empty string.
QString ReplaceFailure::text() const
{
    switch (kind) {
    case Kind::None:
        break;
    case Kind::Missing:
        return ::text("文件不存在");
    case Kind::NotRegular:
        return ::text("不是普通文件（") + kindShown(detail) + ::text("）");
    // The detail is a key such as "block-device" here, not words to show, so it goes through
    // kindShown().
    case Kind::SizeMismatch:
        return ::text("不是普通文件（读出的内容与其大小不符）");
    case Kind::NotOpened:
        return ::text("无法打开：") + detail;
    case Kind::NotRead:
        return ::text("无法读取：") + detail;
    case Kind::NotText:
        return ::text("不是文本文件");
    case Kind::Undecodable:
        return ::text("编码不符");
    case Kind::Unencodable:
        return ::text("替换后含当前编码无法表示的字符");
    case Kind::Unconvertible:
        return ::text("无法转换为 ") + detail;
    case Kind::NotWritten:
        return ::text("无法写入：") + detail;
    case Kind::WriteFailed:
        // Nothing is put in front, because the writer's detail is already the whole message.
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
        return ::text("无法备份原内容，文件未改：") + detail;
    case Kind::LinkOutside:
        return ::text("链接指向所选文件夹之外，已跳过");
    case Kind::NameNotText:
        return ::text("名称不是系统的文件名编码，已跳过");
    case Kind::PathTooLong:
        return ::text("路径过长，已跳过");
    case Kind::FolderNotRead:
        return ::text("无法读取文件夹，已跳过：") + detail;
    case Kind::ChangedSinceRun:
        return ::text("替换后文件又被修改，未还原");
    case Kind::BackupMissing:
        return ::text("备份中没有原内容，无法还原");
    case Kind::BackupDamaged:
        return ::text("备份内容已损坏，未还原");
    case Kind::NotRecorded:
        return ::text("备份记录无效，未还原：") + detail;
    case Kind::LinkOnPath:
        return ::text("路径上有链接，未还原：") + detail;
    }
    return QString();
}

// Nothing here is translated and the detail is left out, so one kind gives one name in every
// language. Scripts may compare these strings, so changing one breaks them even where the
// enumerator keeps its name.
QString ReplaceFailure::key() const
{
    switch (kind) {
    case Kind::None:
        break;
    case Kind::Missing:
        return QStringLiteral("missing");
    case Kind::NotRegular:
        return QStringLiteral("not-regular");
    case Kind::SizeMismatch:
        return QStringLiteral("size-mismatch");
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
    case Kind::Unconvertible:
        return QStringLiteral("unconvertible");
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
        // Differs from the enumerator's name; a change during the run is thus easy to tell from
        // "changed-since-run", which concerns undoing.
        return QStringLiteral("changed-meanwhile");
    case Kind::Stopped:
        return QStringLiteral("stopped");
    case Kind::NotBackedUp:
        return QStringLiteral("not-backed-up");
    case Kind::LinkOutside:
        return QStringLiteral("link-outside");
    case Kind::NameNotText:
        return QStringLiteral("name-not-text");
    case Kind::PathTooLong:
        return QStringLiteral("path-too-long");
    case Kind::FolderNotRead:
        return QStringLiteral("folder-not-read");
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
    // Reached for None, so an empty key means that there was no failure.
    return QString();
}
