#include "widget.h"
#include "ui_widget.h"

#include "keptrun.h"
#include "rulefilemessages.h"
#include "settings.h"
#include "windowmenubar.h"

#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QTextCodec>

Widget::Widget(QWidget* parent) : QWidget(parent), ui(new Ui::Widget), replaceRun(this), keptRunWorker(this)
{
    // The icon lives in a static library's resources, which are not registered by themselves.
    Q_INIT_RESOURCE(darvio);
    ui->setupUi(this);
    showMaximized();
    setWindowTitle(tr("Darvio纯文本批量替换 V3.8.2") + QLatin1Char(' ') + tr("—— Darvio 开发组 出品"));
    setWindowIcon(QIcon(QStringLiteral(":/darvio.png")));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    connect(&replaceRun, &ReplaceRun::progress, this, &Widget::replaceDone);
    connect(&replaceRun, &ReplaceRun::fileReported, this, &Widget::countReport);
    connect(&replaceRun, &ReplaceRun::fileProgress, this, &Widget::showFileProgress);
    connect(&replaceRun, &ReplaceRun::finished, this, &Widget::runFinished);
    keptRunWorker.setObjectName(QStringLiteral("keptRunWorker"));
    connect(&keptRunWorker, &KeptRunWorker::started, this, &Widget::keptRunStarted);
    connect(&keptRunWorker, &KeptRunWorker::saved, this, &Widget::keptRunSaved);
    setUpSafetyNet();
    setUpConversion();
    setUpRuleFiles();
    setUpAutoEncoding();
    // The window owns it.
    (new WindowMenuBar(this))->setCornerWidget(conversionLabel);
    showConversion();
    startButtonRepaintTimer.setInterval(40);
    connect(&startButtonRepaintTimer, &QTimer::timeout, this, &Widget::repaintStartButton);

    // Each restored index runs its change handler: a saved "ANSI" choice sets the codec at once.
    ui->tabWidget_1->setCurrentIndex(
        readIntSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("way")));
    ui->tabWidget_2->setCurrentIndex(
        readIntSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("tt")));
    ui->comboBox_coder->setCurrentIndex(
        readIntSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("coder")));

    // Hovering must raise cellEntered, which shows the full-path tool tips.
    ui->tableWidget_list1->setMouseTracking(true);
    ui->tableWidget_list2->setMouseTracking(true);

    QTableWidget* files = ui->tableWidget_list1;
    files->setRowCount(0);
    files->setColumnCount(1);
    files->setHorizontalHeaderLabels({tr("文件名")});
    files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    files->setShowGrid(true);
    files->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    QTableWidget* rules = ui->tableWidget_key;
    rules->setRowCount(1);
    rules->setColumnCount(2);
    rules->setHorizontalHeaderLabels({tr("被替换关键字"), tr("预替换内容")});
    rules->setShowGrid(true);
    rules->setItem(0, 0, new QTableWidgetItem);
    rules->setItem(0, 1, new QTableWidgetItem);
    rules->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    QTableWidget* grid = ui->tableWidget_list2;
    grid->setMouseTracking(true);
    grid->setRowCount(1);
    grid->setColumnCount(1);
    grid->setHorizontalHeaderLabels({tr("关键字")});
    grid->setShowGrid(true);
    grid->setItem(0, 0, new QTableWidgetItem);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

Widget::~Widget()
{
    // Closing during a run: no file may be left half-written, so the running workers finish first.
    replaceRun.stop();
    // The records of a run being kept reach the disk before the window goes.
    keptRunWorker.waitForDone();
    writeSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("way"),
                 QString::number(ui->tabWidget_1->currentIndex()));
    writeSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("tt"),
                 QString::number(ui->tabWidget_2->currentIndex()));
    writeSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("coder"),
                 QString::number(ui->comboBox_coder->currentIndex()));
    delete ui;
}

void Widget::setWidgetEnabled(bool enabled)
{
    // Changing the start button's text during a run replaced its shortcut with the text's (absent) mnemonic.
    if (enabled)
        ui->pushButton_replace->setShortcut(QKeySequence(tr("CTRL+SHIFT+H")));
    ui->pushButton_replace->setEnabled(enabled);
    ui->pushButton_ClearAll->setEnabled(enabled);
    if (stopAction)
        stopAction->setEnabled(!enabled);
}

void Widget::on_comboBox_coder_currentIndexChanged(const QString& arg1)
{
    // "ANSI" names no codec: the null codec resets the locale codec to the system's 8-bit code page.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(arg1.toLatin1()));
}

// 自动识别编码: each file in the encoding its bytes show, the selected one where they show none. The form
// stays as it is, so the choice lives in the encoding selector's context menu, the start button's and the
// 替换 menu (which shows the start button's).
void Widget::setUpAutoEncoding()
{
    autoEncodingAction = new QAction(tr("自动识别编码"), this);
    autoEncodingAction->setObjectName(QStringLiteral("autoEncodingAction"));
    autoEncodingAction->setCheckable(true);
    autoEncodingAction->setChecked(
        readIntSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("autocoder")) != 0);
    autoEncodingAction->setToolTip(tr("每个文件按其自身的编码读取并写回；无法识别的文件按所选编码读取"));
    connect(autoEncodingAction, &QAction::toggled, this, [](bool checked) {
        writeSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("autocoder"),
                     QString::number(checked ? 1 : 0));
    });
    ui->comboBox_coder->addAction(autoEncodingAction);
    ui->comboBox_coder->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* separator = new QAction(ui->pushButton_replace);
    separator->setSeparator(true);
    ui->pushButton_replace->addActions({separator, autoEncodingAction});
}

// What would read a file refused as 编码不符: the other entry of the selector, or 自动识别编码.
QString Widget::encodingHint(const FileReport& report) const
{
    const QString found = report.failure.detail;
    if (report.failure.kind != ReplaceFailure::Kind::Undecodable || found.isEmpty() ||
        autoEncodingAction->isChecked())
        return QString();
    const bool utf8Selected = ui->comboBox_coder->currentIndex() == 0;
    if (found == QLatin1String("UTF-8") && !utf8Selected)
        return tr("此文件是 UTF-8 编码，改选 UTF-8 或打开“自动识别编码”即可读取");
    // Windows' own code page, which "ANSI" selects; elsewhere "ANSI" is UTF-8 and GBK is auto's alone.
    if (found == QLatin1String("System") && utf8Selected)
        return tr("此文件是 ANSI 编码，改选 ANSI 或打开“自动识别编码”即可读取");
    return tr("此文件是 %1 编码，打开“自动识别编码”即可读取").arg(found);
}

void Widget::on_pushButton_ClearAll_clicked()
{
    on_pushButton_list1_Clear_clicked();
    on_pushButton_key_Clear_clicked();
    on_pushButton_list2_Clear_clicked();
}
