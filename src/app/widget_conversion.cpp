#include "ui_widget.h"
#include "widget.h"

#include "conversionchoice.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

// 转换编码 in the start button's own menu, after the safety net, and so in the 替换 menu too. While a
// conversion is chosen, the menu bar's corner and the start button's tool tip say so.
void Widget::setUpConversion()
{
    conversion = new ConversionChoice(this);
    auto* separator = new QAction(ui->pushButton_replace);
    separator->setSeparator(true);
    ui->pushButton_replace->addActions({separator, conversion->menu()->menuAction()});
    conversionLabel = new QLabel(this);
    conversionLabel->setObjectName(QStringLiteral("conversionLabel"));
    conversionLabel->setContentsMargins(6, 0, 6, 0);
    connect(conversion, &ConversionChoice::changed, this, &Widget::showConversion);
}

void Widget::showConversion()
{
    // Empty, it takes no room; the menu bar shows and hides its corner itself.
    conversionLabel->setText(conversion->notice());
    showStartButtonToolTip();
}
