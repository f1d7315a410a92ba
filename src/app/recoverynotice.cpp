/*
 * Turns the findings about interrupted in-place writes into one message and shows it in a warning
 * box. text() sorts the findings into two groups, one line each, and showWhenShown() builds that
 * message at once but leaves the box to the event loop.
 */
#include "recoverynotice.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

using Kind = InterruptedWrites::Found::Kind;

QString tr(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Gives an empty string for the kinds that leave the switch; text() words a refused folder itself.
QString line(const InterruptedWrites::Found& found)
{
    switch (found.kind) {
    case Kind::WasNew:
    case Kind::WasOld:
    case Kind::FolderRefused:
        break;
    case Kind::PutBack:
        return tr("已恢复为原内容：%1").arg(native(found.path));
    case Kind::NotPutBack:
        // One arg() call fills both places in a single pass, so a path that itself contains "%2"
        // stays as it is.
        return tr("未能恢复原内容（%2），下次启动时再试：%1").arg(native(found.path), found.detail);
    case Kind::Changed:
        return tr("文件之后又被修改，保持现状，原内容保存在 %2：%1")
            .arg(native(found.path), native(found.copy));
    case Kind::Missing:
        return tr("文件已不存在，原内容保存在 %2：%1").arg(native(found.path), native(found.copy));
    case Kind::Damaged:
        return tr("一条恢复记录已损坏，未改动任何文件，记录及其保存的原内容在 %1").arg(native(found.copy));
    }
    return QString();
}

} // namespace

namespace RecoveryNotice {

QString text(const QVector<InterruptedWrites::Found>& found)
{
    QStringList lines;
    QStringList refused;
    for (const InterruptedWrites::Found& one : found) {
        if (one.kind == Kind::FolderRefused)
            refused << tr("恢复记录文件夹 %1 "
                          "不只属于当前用户（%2），其中的记录未使用；需要原地写入的文件将无法替换。")
                           .arg(native(one.path), one.detail);
        else if (one.needsTelling())
            lines << line(one);
    }
    // The heading speaks of an interrupted write, so refused folders on their own come without it.
    if (!lines.isEmpty())
        lines.prepend(tr("上次替换在原地写入文件时被中断（程序被强制结束或断电）："));
    return (lines + refused).join(QLatin1Char('\n'));
}

void showWhenShown(QWidget* window, const QVector<InterruptedWrites::Found>& found)
{
    const QString message = text(found);
    if (message.isEmpty())
        return;
    const QPointer<QWidget> parent(window);
    // With the window as context, the timer never fires once the window is destroyed.
    QTimer::singleShot(0, window, [parent, message] {
        QMessageBox box(QMessageBox::Warning, tr("警告"), message, QMessageBox::Ok, parent);
        box.exec();
    });
}

} // namespace RecoveryNotice
