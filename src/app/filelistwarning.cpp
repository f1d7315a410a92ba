/*
 * Builds and runs a message box whose text stays short for long lists, with strings translated
 * under Widget's context.
 */
#include "filelistwarning.h"

#include "messageboxlines.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

constexpr int listedInText = 10;

QString text(const char* source)
{
    return QCoreApplication::translate("Widget", source);
}

} // namespace

void showFileListWarning(QWidget* parent, const QString& heading, const QStringList& lines)
{
    QMessageBox box(QMessageBox::Warning, text("警告"), QString(), QMessageBox::Ok, parent);
    QString shown = heading + QLatin1Char('\n') + lines.mid(0, listedInText).join(QLatin1Char('\n'));
    // With 12 lines the text shows 10 and mentions the other 2, while the details hold all 12.
    if (lines.size() > listedInText) {
        shown += QLatin1Char('\n') + text("……其余 %1 个见详细信息。").arg(lines.size() - listedInText);
        box.setDetailedText(lines.join(QLatin1Char('\n')));
    }
    box.setText(shown);
    keepLinesWhole(&box);
    box.exec();
}
