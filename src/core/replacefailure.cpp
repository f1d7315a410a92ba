/*
 * Turns the kind of a failure into words: text() gives the translated reason for the user, key() a
 * fixed untranslated name. Both switches list every kind they answer for and share one
 * fall-through, the empty string for None.
 */
#include "replacefailure.h"

#include <QCoreApplication>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

} // namespace

// Inside this member the plain name text means the member itself, so the translating helper above
// is called as ::text.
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
        // Here the detail is the whole message, with no prefix, so an empty detail gives an empty
        // text.
        return detail;
    case Kind::NotStarted:
        return ::text("无法启动替换线程");
    }
    return QString();
}

// These words do not change with the interface language, unlike text(), so code can compare them.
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
    }
    return QString();
}
