#include "messageboxlines.h"

#include <QLabel>
#include <QMessageBox>
#include <QScreen>

void keepLinesWhole(QMessageBox* box)
{
    // The box's text label, by the name Qt gives it.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return;
    int widest = 0;
    for (const QString& line : box->text().split(QLatin1Char('\n')))
        widest = qMax(widest, label->fontMetrics().horizontalAdvance(line));
    const QScreen* screen = box->screen();
    const int limit = screen ? screen->availableGeometry().width() * 3 / 4 : widest;
    // One pixel more: a line exactly as wide as the label may still be broken.
    label->setMinimumWidth(qMin(widest + 1, limit));
}
