#include "ui_widget.h"
#include "widget.h"

void Widget::on_pushButton_replace_clicked() {}

void Widget::replaceDone() {}
