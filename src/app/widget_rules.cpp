#include "ui_widget.h"
#include "widget.h"

void Widget::on_tableWidget_key_itemChanged(QTableWidgetItem*) {}

void Widget::on_pushButton_key_Remove_clicked() {}

void Widget::on_pushButton_key_Clear_clicked()
{
    QTableWidget* rules = ui->tableWidget_key;
    rules->setRowCount(1);
    rules->setItem(0, 0, new QTableWidgetItem);
    rules->setItem(0, 1, new QTableWidgetItem);
}

void Widget::on_tabWidget_2_currentChanged(int) {}

void Widget::on_tableWidget_list2_itemChanged(QTableWidgetItem*) {}

void Widget::on_pushButton_list2_RemoveRow_clicked() {}

void Widget::on_pushButton_list2_RemoveColumn_clicked() {}

void Widget::on_pushButton_list2_Clear_clicked()
{
    QTableWidget* grid = ui->tableWidget_list2;
    grid->setRowCount(1);
    grid->setColumnCount(1);
    grid->setItem(0, 0, new QTableWidgetItem);
    nameList2.clear();
}

void Widget::on_tableWidget_list2_cellEntered(int, int) {}
