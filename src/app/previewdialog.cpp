#include "previewdialog.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCodec>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Up to this many lines a file is shown whole; a longer one shows its changes with a few lines around each.
constexpr int wholeFileLines = 3000;
constexpr int contextLines = 3;
// The view shows at most this many lines; what follows is only counted.
constexpr int maxShownLines = 20000;
constexpr int linesPerTurn = 300;
constexpr int listedRules = 10;
constexpr int flushMilliseconds = 50;
// How long one tick adds rows, and how many rows the table grows by at once meanwhile.
constexpr int showMilliseconds = 8;
constexpr int rowsPerLook = 64;
// The one file the preview shows is read whole up to this size, though a run streams files from a smaller
// size on: it holds one file, where a run's workers would each hold one.
constexpr qint64 shownWholeBytes = qint64(32) * 1024 * 1024;
// The file list's name cells hold their file's place in the list.
constexpr int jobRole = Qt::UserRole;

enum Column
{
    NameColumn,
    EncodingColumn,
    MatchesColumn,
    OutcomeColumn,
};

// target: what the run converts to, named for the files it would convert.
QString outcomeText(const FileReport& report, OutputEncoding::Target target)
{
    switch (PreviewSummary::outcomeOf(report)) {
    case PreviewSummary::Outcome::Rewritten:
        if (report.converted)
            return PreviewDialog::tr("将转换为 %1").arg(OutputEncoding::shownName(target));
        return PreviewDialog::tr("将改写");
    case PreviewSummary::Outcome::Same:
        return PreviewDialog::tr("不变");
    case PreviewSummary::Outcome::Failed:
    case PreviewSummary::Outcome::Stopped:
        break;
    }
    return PreviewDialog::tr("将失败：") + report.failure.text();
}

QTableWidgetItem* cell(const QString& text, const QString& toolTip = QString())
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(toolTip);
    return item;
}

QString decoded(const QByteArray& bytes, const QString& encoding)
{
    QTextCodec* codec = QTextCodec::codecForName(encoding.toLatin1());
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

QTableWidget* table(QWidget* parent, const QString& name, const QStringList& headers)
{
    auto* widget = new QTableWidget(parent);
    widget->setObjectName(name);
    widget->setColumnCount(headers.size());
    widget->setHorizontalHeaderLabels(headers);
    widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget->setSelectionBehavior(QAbstractItemView::SelectRows);
    widget->setSelectionMode(QAbstractItemView::SingleSelection);
    widget->verticalHeader()->hide();
    // Fitting the columns to their contents after every row would cost more than the rows themselves.
    widget->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    widget->horizontalHeader()->setStretchLastSection(true);
    return widget;
}

} // namespace

PreviewDialog::PreviewDialog(const QVector<ReplaceJob>& jobs, const RewriteOptions& runOptions,
                             const QStringList& ruleLabels, QWidget* parent)
    : QDialog(parent), m_jobs(jobs), m_options(runOptions), m_rules(ruleLabels), m_summary(ruleLabels.size()),
      m_status(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(tr("取消"), this)),
      m_files(table(this, QStringLiteral("previewFiles"), {tr("文件"), tr("编码"), tr("匹配"), tr("结果")})),
      m_fileTitle(new QLabel(this)), m_view(new QPlainTextEdit(this)), m_totals(new QLabel(this)),
      m_unmatched(new QLabel(this)),
      m_ruleTable(table(this, QStringLiteral("previewRules"), {tr("规则"), tr("匹配")})),
      m_start(new QPushButton(tr("开始替换"), this))
{
    setObjectName(QStringLiteral("previewDialog"));
    setWindowTitle(tr("预览替换"));
    resize(1000, 640);
    m_options.dryRun = true;
    m_options.countMatches = true;
    m_options.handBackContent = false;

    m_status->setObjectName(QStringLiteral("previewStatus"));
    m_progress->setObjectName(QStringLiteral("previewProgress"));
    m_progress->setRange(0, qMax(1, jobs.size()));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    listFilesInOrder();
    m_fileTitle->setObjectName(QStringLiteral("previewFileTitle"));
    m_fileTitle->setWordWrap(true);
    m_view->setObjectName(QStringLiteral("previewView"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_totals->setObjectName(QStringLiteral("previewTotals"));
    m_unmatched->setObjectName(QStringLiteral("previewUnmatched"));
    m_unmatched->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_unmatched->setWordWrap(true);
    m_unmatched->hide();
    m_ruleTable->setColumnWidth(0, 600);
    m_ruleTable->setMaximumHeight(110);
    m_start->setObjectName(QStringLiteral("startButton"));

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_progress, 1);
    statusRow->addWidget(m_cancel);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_fileTitle);
    rightLayout->addWidget(m_view, 1);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_files);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({470, 530}); // the list wide enough for its four columns
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_start, QDialogButtonBox::AcceptRole);
    // Enter closes: only a click starts the run.
    m_start->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    QPushButton* close = buttons->addButton(tr("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(statusRow);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_totals);
    layout->addWidget(m_unmatched);
    layout->addWidget(m_ruleTable);
    layout->addWidget(buttons);

    m_ruleTable->setRowCount(m_rules.size());
    for (int i = 0; i < m_rules.size(); ++i)
        m_ruleTable->setItem(i, 0, cell(m_rules.at(i), m_rules.at(i)));

    connect(m_cancel, &QPushButton::clicked, this, &PreviewDialog::cancel);
    connect(m_files, &QTableWidget::itemSelectionChanged, this, &PreviewDialog::selectFile);
    connect(&m_fileRun, &ReplaceRun::fileReported, this, &PreviewDialog::showFile);
    m_renderTimer.setSingleShot(true);
    connect(&m_renderTimer, &QTimer::timeout, this, &PreviewDialog::renderMore);
    // Reports are shown in batches: one row at a time would keep the window busy with its table alone.
    m_flushTimer.setInterval(flushMilliseconds);
    connect(&m_flushTimer, &QTimer::timeout, this, &PreviewDialog::showPendingReports);
    connect(&m_run, &ReplaceRun::fileReported, this, &PreviewDialog::addReport);
    connect(&m_run, &ReplaceRun::finished, this, [this] { finish(false); });

    m_status->setText(tr("正在预览…"));
    m_flushTimer.start();
    m_run.start(m_jobs, m_options);
}

PreviewDialog::~PreviewDialog()
{
    waitForComparison();
}

void PreviewDialog::addReport(const FileReport& report)
{
    m_pending.append(report);
}

// Every file has its row from the start, in the list's order; its cells are filled as its report comes.
void PreviewDialog::listFilesInOrder()
{
    m_reports.resize(m_jobs.size());
    m_files->setRowCount(m_jobs.size());
    for (int i = 0; i < m_jobs.size(); ++i) {
        const QString& path = m_jobs.at(i).filePath;
        QTableWidgetItem* name = cell(QFileInfo(path).fileName(), path);
        name->setData(jobRole, i);
        m_files->setItem(i, NameColumn, name);
        m_jobOf.insert(path, i);
    }
    QHeaderView* header = m_files->horizontalHeader();
    header->setStretchLastSection(false);
    // Sorted by a click on a column's header, and not before.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &PreviewDialog::sortFiles);
    m_files->resizeColumnsToContents();
    if (!m_jobs.isEmpty())
        m_files->selectRow(0);
}

void PreviewDialog::sortFiles()
{
    const QHeaderView* header = m_files->horizontalHeader();
    if (header->sortIndicatorSection() >= 0)
        m_files->sortItems(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

// A few milliseconds of rows at a time: a fast run can leave a thousand reports between two ticks, and
// filling them all at once would hold the window for a tenth of a second or more.
void PreviewDialog::showPendingReports()
{
    if (m_pending.isEmpty()) {
        if (m_finishing)
            complete();
        return;
    }

    QElapsedTimer showing;
    showing.start();
    const int currentJob = jobOfRow(m_files->currentRow());
    bool currentShown = false;
    int shown = 0;
    while (shown < m_pending.size() && (shown == 0 || showing.elapsed() < showMilliseconds)) {
        const FileReport& report = m_pending.at(shown);
        ++shown;
        const int job = m_jobOf.value(report.filePath, -1);
        if (job < 0)
            continue;
        const int row = findRow(job);
        if (row < 0)
            continue;
        qint64 matches = 0;
        for (int count : report.matches)
            matches += count;
        const bool converted = report.converted && !report.sameContent;
        m_files->setItem(row, EncodingColumn,
                         cell(report.encodingRead.isEmpty() ? tr("—")
                              : converted                   ? report.encodingRead + QStringLiteral(" → ") +
                                                OutputEncoding::shownName(m_options.convertTo)
                                          : report.encodingRead));
        QTableWidgetItem* matchesCell = cell(QString(), matchesToolTip(report.matches));
        matchesCell->setData(Qt::DisplayRole, matches); // sorted as a number
        m_files->setItem(row, MatchesColumn, matchesCell);
        const QString outcome = outcomeText(report, m_options.convertTo);
        m_files->setItem(row, OutcomeColumn, cell(outcome, outcome));
        m_summary.add(report);
        m_reports[job] = report;
        ++m_shownCount;
        currentShown = currentShown || job == currentJob;
    }
    m_pending.remove(0, shown);
    m_progress->setValue(m_shownCount);
    m_status->setText(tr("正在预览… %1/%2").arg(m_shownCount).arg(m_jobs.size()));
    sortFiles();
    if (currentShown)
        selectFile();
    if (m_finishing && m_pending.isEmpty())
        complete();
}

int PreviewDialog::jobOfRow(int row) const
{
    const QTableWidgetItem* name = row >= 0 ? m_files->item(row, NameColumn) : nullptr;
    return name ? name->data(jobRole).toInt() : -1;
}

// Where the user sorted the list, a file's row is no longer its place in the list.
int PreviewDialog::findRow(int job) const
{
    if (jobOfRow(job) == job)
        return job;
    for (int row = 0; row < m_files->rowCount(); ++row) {
        if (jobOfRow(row) == job)
            return row;
    }
    return -1;
}

QString PreviewDialog::matchesToolTip(const QVector<int>& matches) const
{
    QStringList lines;
    for (int i = 0; i < matches.size() && i < m_rules.size(); ++i)
        lines << m_rules.at(i) + tr("：") + QString::number(matches.at(i));
    return lines.join(QLatin1Char('\n'));
}

void PreviewDialog::cancel()
{
    m_run.stop();
    finish(true);
}

void PreviewDialog::finish(bool cancelled)
{
    m_finishing = true;
    m_cancelled = cancelled;
    m_cancel->setEnabled(false);
    // The rows still pending follow tick by tick, without waiting between them.
    m_flushTimer.start(0);
    showPendingReports();
}

void PreviewDialog::complete()
{
    if (m_complete)
        return;
    m_flushTimer.stop();
    m_complete = true;
    m_progress->setValue(m_progress->maximum());
    m_status->setText(m_cancelled
                          ? tr("预览已取消：只预览了 %1/%2 个文件。").arg(m_shownCount).arg(m_jobs.size())
                          : tr("预览完成，未写入任何文件。"));
    m_files->resizeColumnsToContents();
    showTotals();
    emit completed();
}

void PreviewDialog::showTotals()
{
    using Outcome = PreviewSummary::Outcome;
    m_totals->setText(tr("共 %1 个文件：将改写 %2 个，不变 %3 个，将失败 %4 个；共 %5 处匹配。")
                          .arg(m_summary.files())
                          .arg(m_summary.count(Outcome::Rewritten))
                          .arg(m_summary.count(Outcome::Same))
                          .arg(m_summary.count(Outcome::Failed))
                          .arg(m_summary.matches()));
    const QVector<qint64>& perRule = m_summary.matchesPerRule();
    for (int i = 0; i < m_rules.size(); ++i) {
        const qint64 count = perRule.value(i);
        QTableWidgetItem* item = cell(QString::number(count));
        if (count == 0) {
            item->setForeground(QColor(0xb0, 0, 0));
            m_ruleTable->item(i, 0)->setForeground(QColor(0xb0, 0, 0));
        }
        m_ruleTable->setItem(i, 1, item);
    }
    // Only where some file was read: otherwise no rule had a chance to match.
    const QVector<int> unmatched = m_summary.unmatchedRules();
    if (unmatched.isEmpty() || m_summary.files() == m_summary.count(Outcome::Failed))
        return;
    QStringList labels;
    for (int i = 0; i < unmatched.size() && i < listedRules; ++i)
        labels << m_rules.value(unmatched.at(i));
    QString text = tr("以下 %1 条规则在所有文件中都没有匹配，请检查关键字：").arg(unmatched.size()) +
                   labels.join(QLatin1String("； "));
    if (unmatched.size() > listedRules)
        text += tr("……");
    m_unmatched->setText(text);
    m_unmatched->show();
}

// The selected file again, through the run's own worker, this time handing back what it read and what it
// would write.
void PreviewDialog::selectFile()
{
    const int job = jobOfRow(m_files->currentRow());
    if (job < 0)
        return;
    const FileReport& report = m_reports.at(job);
    m_fileRun.stop();
    waitForComparison();
    m_view->clear();
    m_fileTitle->setText(m_jobs.at(job).filePath);
    if (report.filePath.isEmpty())
        return; // not previewed yet: shown when its report comes
    RewriteOptions options = m_options;
    options.handBackContent = true;
    options.streamFromBytes = std::max(options.streamFromBytes, shownWholeBytes);
    for (const ReplaceJob& job : qAsConst(m_jobs)) {
        if (job.filePath == report.filePath) {
            m_fileRun.start({job}, options);
            return;
        }
    }
}

// Decoding and comparing a large file takes longer than the window may stand still: it is done on a thread
// of its own, and only the result is shown here.
void PreviewDialog::showFile(const FileReport& report)
{
    waitForComparison();
    const OutputEncoding::Target target = m_options.convertTo;
    m_comparison.reset(QThread::create([this, report, target] { m_compared = compared(report, target); }));
    connect(m_comparison.get(), &QThread::finished, this, [this] {
        m_fileTitle->setText(m_compared.title);
        showLines();
    });
    m_comparison->start();
}

void PreviewDialog::waitForComparison()
{
    m_renderTimer.stop();
    if (!m_comparison)
        return;
    m_comparison->disconnect(this);
    m_comparison->wait();
    m_comparison.reset();
}

PreviewDialog::Comparison PreviewDialog::compared(const FileReport& report, OutputEncoding::Target target)
{
    Comparison comparison;
    comparison.title = report.filePath;
    if (report.status == FileReport::Status::Failed) {
        comparison.title += QLatin1Char('\n') + outcomeText(report, target);
        return comparison;
    }
    // A file large enough to be rewritten piece by piece was never held, and is not shown either.
    if (report.streamed) {
        comparison.title +=
            report.sameContent ? tr("（不变）") : tr("\n文件过大，无法预览内容；运行时将改写");
        return comparison;
    }
    const QString before = decoded(report.oldContent, report.encodingRead);
    const QString after = decoded(report.newContent, report.encodingWritten);
    const int lineCount = before.count(QLatin1Char('\n')) + 1;
    comparison.lines = TextDiff::compare(before, after, lineCount <= wholeFileLines ? -1 : contextLines);
    if (report.sameContent)
        comparison.title += tr("（不变）");
    else if (!TextDiff::hasChanges(comparison.lines))
        comparison.title += tr("（文字不变，只改写换行符、编码或字节顺序标记）");
    return comparison;
}

// A long text goes into the view a few hundred lines per turn of the event loop, so the window stays live.
void PreviewDialog::showLines()
{
    m_renderTimer.stop();
    m_view->clear();
    m_rendered = 0;
    m_firstChange = -1;
    m_cursorPlaced = false;
    renderMore();
}

void PreviewDialog::renderMore()
{
    static const Formats formats;
    const QVector<TextDiff::Line>& lines = m_compared.lines;
    const int shown = qMin(lines.size(), maxShownLines);
    const int end = qMin(shown, m_rendered + linesPerTurn);
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    // One edit: the view lays the text out once, not after every piece.
    cursor.beginEditBlock();
    for (int i = m_rendered; i < end; ++i) {
        if (i > 0)
            cursor.insertBlock();
        if (appendLine(&cursor, lines.at(i), formats) && m_firstChange < 0)
            m_firstChange = cursor.blockNumber();
    }
    if (end == shown && lines.size() > shown) {
        cursor.insertBlock();
        cursor.insertText(tr("  ⋯ 其余 %1 行未显示").arg(lines.size() - shown), formats.skipped);
    }
    cursor.endEditBlock();
    m_rendered = end;
    const bool done = end == shown;
    // The view opens at the first change, as soon as it is there.
    if (!m_cursorPlaced && (m_firstChange >= 0 || done)) {
        m_view->setTextCursor(QTextCursor(m_view->document()->findBlockByNumber(qMax(0, m_firstChange))));
        m_view->ensureCursorVisible();
        m_cursorPlaced = true;
    }
    if (done)
        emit fileShown();
    else
        m_renderTimer.start();
}

PreviewDialog::Formats::Formats()
{
    removed.setBackground(QColor(0xff, 0xeb, 0xeb));
    removedChange.setBackground(QColor(0xff, 0xa8, 0xa8));
    added.setBackground(QColor(0xe6, 0xff, 0xe6));
    addedChange.setBackground(QColor(0x9c, 0xee, 0x9c));
    skipped.setForeground(QColor(0x80, 0x80, 0x80));
}

// Returns whether the line is a change.
bool PreviewDialog::appendLine(QTextCursor* cursor, const TextDiff::Line& line, const Formats& formats)
{
    switch (line.kind) {
    case TextDiff::Line::Same:
        cursor->insertText(QStringLiteral("  ") + line.text, formats.plain);
        return false;
    case TextDiff::Line::Skipped:
        cursor->insertText(tr("  ⋯ 第 %1–%2 行未改变").arg(line.oldNumber).arg(line.newNumber),
                           formats.skipped);
        return false;
    case TextDiff::Line::Removed:
    case TextDiff::Line::Added:
        break;
    }
    const bool isRemoved = line.kind == TextDiff::Line::Removed;
    const QTextCharFormat& whole = isRemoved ? formats.removed : formats.added;
    const QTextCharFormat& change = isRemoved ? formats.removedChange : formats.addedChange;
    cursor->insertText(isRemoved ? QStringLiteral("- ") : QStringLiteral("+ "), whole);
    int at = 0;
    for (const QPair<int, int>& range : line.changed) {
        cursor->insertText(line.text.mid(at, range.first - at), whole);
        cursor->insertText(line.text.mid(range.first, range.second), change);
        at = range.first + range.second;
    }
    cursor->insertText(line.text.mid(at), whole);
    return true;
}
