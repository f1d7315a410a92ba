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

void Widget::addNameList0(PathList* saveList, const QStringList& filePathList)
{
    for (const QString& filePath : filePathList)
        addNameList0(saveList, filePath);
}

void Widget::addNameList0(PathList* saveList, const QString& filePath)
{
    saveList->add(filePath);
}

void Widget::addNameList1() {}

void Widget::addNameList2()
{
    QTableWidget* grid = ui->tableWidget_list2;
    grid->setColumnCount(nameList2.size() + 1);
    QStringList labels{tr("关键字")};
    for (const QString& path : nameList2.paths())
        labels << path.section(QLatin1Char('/'), -1);
    grid->setHorizontalHeaderLabels(labels);
}

void Widget::dragEnterEvent(QDragEnterEvent*) {}

void Widget::dropEvent(QDropEvent*) {}
