#include "ui_widget.h"
#include "widget.h"

#include <QDragEnterEvent>
#include <QDropEvent>

void Widget::on_pushButton_list1_Add_clicked() {}

void Widget::on_pushButton_list2_Add_clicked() {}

void Widget::on_pushButton_list1_Adds_clicked() {}

void Widget::on_pushButton_list2_Adds_clicked() {}

void Widget::on_pushButton_list1_Remove_clicked() {}

void Widget::on_pushButton_list1_Clear_clicked()
{
    ui->tableWidget_list1->setRowCount(0);
    nameList1.clear();
}

void Widget::on_tableWidget_list1_cellEntered(int, int) {}

void Widget::ergodic(const QString&, PathList*, bool) {}

void Widget::addNameList0(PathList*, const QStringList&) {}

void Widget::addNameList0(PathList*, const QString&) {}

void Widget::addNameList1() {}

void Widget::addNameList2() {}

void Widget::dragEnterEvent(QDragEnterEvent*) {}

void Widget::dropEvent(QDropEvent*) {}
