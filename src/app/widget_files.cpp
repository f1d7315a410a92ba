#include "widget.h"

#include "ui_widget.h"

#include "filelistwarning.h"
#include "folderscan.h"
#include "headerfitpause.h"
#include "lastfolder.h"
#include "runbackup.h"
#include "settings.h"

#include <QCheckBox>
#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>

namespace {

// Both file list dialogs open where the user last took files or a folder from.
LastFolder lastListFolder()
{
    return LastFolder(QStringLiteral("lists"));
}

// The files the user picks in the add-files dialog; empty when the dialog is cancelled.
QStringList chooseFiles(QWidget* parent)
{
    QFileDialog dialog(parent, Widget::tr("选择纯文本文档:"), lastListFolder().folder(),
                       Widget::tr("所有文件(*.*);;纯文本文件(*.txt)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    lastListFolder().remember(dialog.selectedFiles().first());
    return dialog.selectedFiles();
}

struct FolderChoice
{
    bool accepted = false;
    QString folder;
    bool withSubfolders = false;
};

// The folder the user picks for an import, and whether its sub-folders count. The sub-folder choice is
// remembered under memoryKey in the settings file, also when the dialog is cancelled.
FolderChoice chooseFolder(QWidget* parent, const QString& memoryKey)
{
    // Only the widget-based dialog has a layout that takes the extra check box.
    QFileDialog dialog(parent, Widget::tr("选择文本文档所在目录:"), lastListFolder().folder());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::DontUseNativeDialog);

    const QString group = QStringLiteral("check");
    QCheckBox withSubfolders(Widget::tr("包含子目录文件"));
    withSubfolders.setChecked(readIntSetting(settingsFileName(), group, memoryKey) != 0);
    // Rows 0 to 3 are the dialog's own: look-in bar, file views, file name, file type.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(&withSubfolders, 4, 0, 1, 5);

    FolderChoice choice;
    choice.accepted = dialog.exec() == QDialog::Accepted;
    if (choice.accepted) {
        choice.folder = dialog.selectedFiles().value(0);
        lastListFolder().remember(choice.folder);
    }
    choice.withSubfolders = withSubfolders.isChecked();
    writeSetting(settingsFileName(), group, memoryKey,
                 choice.withSubfolders ? QStringLiteral("1") : QStringLiteral("0"));
    return choice;
}

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

void Widget::on_pushButton_list1_Add_clicked()
{
    const QStringList chosen = chooseFiles(this);
    if (chosen.isEmpty())
        return;
    addNameList0(&nameList1, chosen);
    addNameList1();
}

void Widget::on_pushButton_list2_Add_clicked()
{
    const QStringList chosen = chooseFiles(this);
    if (chosen.isEmpty())
        return;
    addNameList0(&nameList2, chosen);
    addNameList2();
}

void Widget::on_pushButton_list1_Adds_clicked()
{
    const FolderChoice choice = chooseFolder(this, QStringLiteral("c1"));
    if (!choice.accepted)
        return;
    qDebug() << choice.folder;
    ergodic(choice.folder, &nameList1, !choice.withSubfolders);
    qDebug() << "File Number:" << nameList1.size();
    addNameList1();
    reportScanSkips();
}

void Widget::on_pushButton_list2_Adds_clicked()
{
    const FolderChoice choice = chooseFolder(this, QStringLiteral("c2"));
    if (!choice.accepted)
        return;
    qDebug() << choice.folder;
    ergodic(choice.folder, &nameList2, !choice.withSubfolders);
    addNameList2();
    reportScanSkips();
}

void Widget::on_pushButton_list1_Remove_clicked()
{
    QTableWidget* files = ui->tableWidget_list1;
    const int row = files->currentRow();
    if (row != -1) {
        files->removeRow(row);
        nameList1.removeAt(row);
    }
    if (files->rowCount() == 0)
        on_pushButton_list1_Clear_clicked();
}

void Widget::on_pushButton_list1_Clear_clicked()
{
    ui->tableWidget_list1->setRowCount(0);
    nameList1.clear();
}

void Widget::on_tableWidget_list1_cellEntered(int row, int column)
{
    Q_UNUSED(column)
    if (row < 0 || row >= nameList1.size())
        return;
    QToolTip::showText(QCursor::pos(), nameList1.at(row));
}

void Widget::ergodic(const QString& path, PathList* saveList, bool onlyRoot)
{
    FolderScan scan({path}, onlyRoot);
    scan.leaveOut(backupFolder());
    scan.leaveOut(&RunBackup::isRunFolder);
    const FolderScan::Result found = scan.scan(path);
    addNameList0(saveList, found.files);
    scanSkips += found.skipped;
}

// After the list is shown: what the scan left out and why, so that no file is missing from it unseen.
void Widget::reportScanSkips()
{
    if (scanSkips.isEmpty())
        return;
    QStringList lines;
    for (const FileReport& skipped : qAsConst(scanSkips))
        lines << skipped.filePath + tr("（") + skipped.failure.text() + tr("）");
    const int count = scanSkips.size();
    scanSkips.clear();
    showFileListWarning(this, tr("以下 %1 个文件或文件夹未加入列表：").arg(count), lines);
}

void Widget::addNameList0(PathList* saveList, const QStringList& filePathList)
{
    // The same as adding one path after the other, with each folder resolved once for the whole batch.
    saveList->add(filePathList);
}

void Widget::addNameList0(PathList* saveList, const QString& filePath)
{
    saveList->add(filePath);
}

void Widget::addNameList1()
{
    QTableWidget* files = ui->tableWidget_list1;
    const HeaderFitPause pause(files->horizontalHeader());
    files->setRowCount(nameList1.size());
    for (int row = 0; row < nameList1.size(); ++row)
        files->setItem(row, 0, new QTableWidgetItem(fileNameOf(nameList1.at(row))));
}

void Widget::addNameList2()
{
    QStringList labels{tr("关键字")};
    labels.reserve(nameList2.size() + 1);
    for (const QString& path : nameList2.paths())
        labels.append(fileNameOf(path));
    QTableWidget* grid = ui->tableWidget_list2;
    const HeaderFitPause pause(grid->horizontalHeader());
    grid->setColumnCount(labels.size());
    grid->setHorizontalHeaderLabels(labels);
}

void Widget::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    if (FolderScan::hasTextSuffix(urls.first().fileName()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void Widget::dropEvent(QDropEvent* event)
{
    const bool mode1 = ui->tabWidget_1->currentIndex() == 0;
    PathList* target = mode1 ? &nameList1 : &nameList2;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        // A web address or the like names no file that a run could rewrite.
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            addNameList0(target, path);
    }
    if (mode1)
        addNameList1();
    else
        addNameList2();
}
