/*
 * Drives the real window to check how files enter and leave the path lists of its two modes. A
 * test usually lays out files below a fresh temporary folder, builds a Widget, acts on it through
 * addFiles, addFolder or drop, and then compares the stored paths with the names the tables show.
 * The dialogs are modal, so the helpers set up a ModalCatcher before the click; its callback
 * records what the dialog shows and closes it. The temporary folder is also the working folder
 * during a test, and it is where the dialogs are expected to open while no other folder has been
 * used.
 */
#include "modalcatcher.h"
#include "settings.h"
#include "widget.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Global because a Qt message handler is a plain function and cannot carry state of its own. It
// keeps its content from one data row to the next, so folderImport clears it first.
QStringList capturedDebugLines;

// Stored lines are not passed on, and messages of other types or categories are dropped, so it
// should be installed only around the action being watched.
void captureDebugLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // "default" is the category of a plain qDebug(); debug output of named categories, such as
    // Qt's own, would otherwise mix with the window's lines.
    if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0)
        capturedDebugLines << message;
}

// What a folder dialog showed when it opened.
struct FolderDialogSeen
{
    // Stays false when the click brought up no QFileDialog. Tests check it first, since the other
    // fields then hold only their defaults.
    bool opened = false;
    QString title;
    bool modal = false;
    QWidget* parent = nullptr;
    // Read from the DontUseNativeDialog option. A native dialog has no Qt layout into which a
    // check box could be put.
    bool widgetBased = false;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QString directory;
    QString boxText;
    // The state on opening, recorded before addFolder sets the box itself.
    bool boxTicked = false;
    // The check box's cell in the dialog's grid layout; all four stay -1 when the box or the grid
    // is not found, which no real position can match.
    int boxRow = -1, boxColumn = -1, boxRowSpan = -1, boxColumnSpan = -1;
    QStringList warnings; // the texts of the message boxes that followed, each titled "警告"
};

// What an add-files dialog showed when it opened, and the files it reported.
struct FileDialogSeen
{
    bool opened = false;
    QString title;
    bool modal = false;
    QWidget* parent = nullptr;
    // Only what the window asked for through the option, not what kind of dialog the platform
    // finally provided.
    bool widgetBasedAsked = false;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QStringList nameFilters;
    QString selectedFilter;
    QString directory;
    // The dialog's own selectedFiles() after the names were typed, in its order, which need not be
    // the typed one.
    QStringList reported;
};

} // namespace

// File collection through the real window: file dialogs, folder import, drops, the Mode 1 list buttons.
class TstFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the slots by name: initTestCase runs once at the start, init and cleanup run
    // around every test and every data row, and a slot ending in _data fills the rows for the test
    // it is named after.
    void initTestCase();
    void init();
    void cleanup();

    void addFilesDialog_data();
    void addFilesDialog();
    void addFilesCancelled_data();
    void addFilesCancelled();
    void folderImport_data();
    void folderImport();
    void folderDialogMemory_data();
    void folderDialogMemory();
    void dialogsOpenInTheLastFolderUsed_data();
    void dialogsOpenInTheLastFolderUsed();
    void folderLinkLoopEnds();
    void sameFileThroughLinkRefused();
    void folderImportShowsWhatItSkips_data();
    void folderImportShowsWhatItSkips();
    void folderImportLeavesBackupsOut();
    void drops_data();
    void drops();
    void mode2AdditionsKeepGrid_data();
    void mode2AdditionsKeepGrid();
    void removeAndToolTip();
    void tablesFitContentsAfterRebuild();

private:
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    QStringList paths(const QStringList& relative) const;
    void makeFiles(const QStringList& relative) const;
    bool makeLink(const QString& target, const QString& link) const;

    static const PathList& listOf(const Widget& w, int mode);
    static QPushButton* button(Widget& w, const char* pattern, int mode);
    static QStringList shownNames(Widget& w, int mode);
    static QStringList fileNames(const QStringList& paths);
    static QVector<QStringList> gridCells(Widget& w);

    // Clicks a mode's "添加文件" and picks the given files (none: cancels).
    FileDialogSeen addFiles(Widget& w, int mode, const QStringList& chosen);
    // Clicks a mode's "添加目录", sets the check box and accepts the folder (empty: cancels).
    FolderDialogSeen addFolder(Widget& w, int mode, const QString& folder, bool tick);
    // Sends a drag over the window and, if it is taken, the drop. Returns whether the drag was taken.
    bool drop(Widget& w, const QList<QUrl>& urls);

    // A new folder for each test or data row; resetting the pointer deletes it with its content.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The canonical path of m_dir, because the dialogs' folders are recorded as canonical paths
    // too and the system's temporary folder may itself be reached through a link.
    QString m_root;
    // The working folder from before the first test, to which cleanup returns.
    QString m_startFolder;
};

void TstFiles::initTestCase()
{
    // The file dialogs keep their own state in the user's settings; keep it out of the real ones.
    QStandardPaths::setTestModeEnabled(true);
    // Must be read before the first init, which moves the working folder into a temporary one.
    m_startFolder = QDir::currentPath();
}

// Gives every data row an empty folder of its own, so files and links of one row cannot be seen by
// the next.
void TstFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), "temporary folder");
    m_root = QDir(m_dir->path()).canonicalPath();
    // Dialogs opened before any folder was used are expected here; the tests compare their
    // directory with m_root.
    QVERIFY(QDir::setCurrent(m_root));
}

void TstFiles::cleanup()
{
    // Left before it is deleted: some systems, Windows among them, refuse to remove a folder that
    // is a process's working folder.
    QDir::setCurrent(m_startFolder);
    m_dir.reset();
}

// Keeps the order given, since the lists are compared in order.
QStringList TstFiles::paths(const QStringList& relative) const
{
    QStringList result;
    for (const QString& name : relative)
        result << path(name);
    return result;
}

// A name ending in "/" makes an empty folder, any other name a small file together with its parent
// folders. A failed check marks the test as failed but returns from this helper only.
void TstFiles::makeFiles(const QStringList& relative) const
{
    for (const QString& name : relative) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY2(QDir().mkpath(path(name)), qPrintable(name));
            continue;
        }
        // QFile::open does not create folders, so the parents of a name such as
        // "in/deep/er/est.txt" are made first.
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
        file.write("text\n");
    }
}

// Both names are relative to the test folder. The second condition is needed because on Windows
// QFile::link writes a shortcut, which counts as a link only under a name ending in .lnk; callers
// skip their test when this returns false.
bool TstFiles::makeLink(const QString& target, const QString& link) const
{
    return QFile::link(path(target), path(link)) && QFileInfo(path(link)).isSymLink();
}

// Any mode other than 1 selects the second list. Tests reach the opposite mode as 3 - mode: 3 - 1
// gives 2 and 3 - 2 gives 1.
const PathList& TstFiles::listOf(const Widget& w, int mode)
{
    return mode == 1 ? w.mode1Paths() : w.mode2Paths();
}

// The pattern holds %1 where the mode goes: "pushButton_list%1_Add" with mode 2 looks up
// "pushButton_list2_Add". A missing button ends the whole run through qFatal, so callers can use
// the result without a null check.
QPushButton* TstFiles::button(Widget& w, const char* pattern, int mode)
{
    auto* found = w.findChild<QPushButton*>(QString::fromLatin1(pattern).arg(mode));
    if (!found)
        qFatal("no button %s for mode %d", pattern, mode);
    return found;
}

// Mode 1: the texts of the file table; Mode 2: the titles of the grid's file columns.
QStringList TstFiles::shownNames(Widget& w, int mode)
{
    QStringList names;
    if (mode == 1) {
        auto* table = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list1"));
        // A row without an item yields a visible placeholder, so the comparison fails with a
        // readable list instead of dereferencing null.
        for (int row = 0; row < table->rowCount(); ++row)
            names << (table->item(row, 0) ? table->item(row, 0)->text() : QStringLiteral("<no item>"));
        return names;
    }
    auto* grid = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list2"));
    // Starts at 1 because column 0 holds the keywords and belongs to no file.
    for (int column = 1; column < grid->columnCount(); ++column) {
        const QTableWidgetItem* header = grid->horizontalHeaderItem(column);
        names << (header ? header->text() : QStringLiteral("<no header>"));
    }
    return names;
}

// Cuts each path after its last slash, so "in/B/z.txt" becomes "z.txt". Without a slash
// lastIndexOf gives -1 and mid(0) keeps the whole name.
QStringList TstFiles::fileNames(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names << p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return names;
}

// A snapshot of the cell texts for comparing before and after. A cell without an item and one with
// empty text both read as an empty string, and the column headers are not part of it.
QVector<QStringList> TstFiles::gridCells(Widget& w)
{
    auto* grid = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list2"));
    QVector<QStringList> cells;
    for (int row = 0; row < grid->rowCount(); ++row) {
        QStringList line;
        for (int column = 0; column < grid->columnCount(); ++column)
            line << (grid->item(row, column) ? grid->item(row, column)->text() : QString());
        cells << line;
    }
    return cells;
}

// The click returns only after the dialog has closed, so the callback has filled seen by then. The
// callback refers to seen and chosen by reference, which is fine because the catcher does not
// outlive this call.
FileDialogSeen TstFiles::addFiles(Widget& w, int mode, const QStringList& chosen)
{
    FileDialogSeen seen;
    ModalCatcher catcher([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        // Any other dialog is dismissed; left open, it would keep the click from returning.
        if (!files) {
            dialog->reject();
            return;
        }
        seen.opened = true;
        seen.title = files->windowTitle();
        seen.modal = files->isModal();
        seen.parent = files->parentWidget();
        seen.widgetBasedAsked = files->testOption(QFileDialog::DontUseNativeDialog);
        seen.fileMode = files->fileMode();
        seen.nameFilters = files->nameFilters();
        seen.selectedFilter = files->selectedNameFilter();
        seen.directory = files->directory().canonicalPath();
        if (chosen.isEmpty()) {
            files->reject();
            return;
        }
        // Typed as a user types several names: each in double quotes.
        files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QLatin1Char('"') + chosen.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
        // Read before accepting, so a test can work out the expected list from the order the
        // dialog really reports.
        seen.reported = files->selectedFiles();
        dialog->accept(); // QFileDialog::accept, through the public base
    });
    button(w, "pushButton_list%1_Add", mode)->click();
    return seen;
}

// Works like addFiles, but also handles the check box and collects the message boxes that came up
// during the same click. The box is set before the dialog is closed in either way, so a cancelled
// dialog has a changed tick as well.
FolderDialogSeen TstFiles::addFolder(Widget& w, int mode, const QString& folder, bool tick)
{
    FolderDialogSeen seen;
    ModalCatcher catcher([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (!files) {
            dialog->reject();
            return;
        }
        seen.opened = true;
        seen.title = files->windowTitle();
        seen.modal = files->isModal();
        seen.parent = files->parentWidget();
        seen.widgetBased = files->testOption(QFileDialog::DontUseNativeDialog);
        seen.fileMode = files->fileMode();
        seen.directory = files->directory().canonicalPath();
        auto* box = files->findChild<QCheckBox*>();
        auto* grid = qobject_cast<QGridLayout*>(files->layout());
        if (box && grid) {
            seen.boxText = box->text();
            seen.boxTicked = box->isChecked();
            grid->getItemPosition(grid->indexOf(box), &seen.boxRow, &seen.boxColumn, &seen.boxRowSpan,
                                  &seen.boxColumnSpan);
            // Comes after boxTicked was recorded, otherwise the test would see its own choice
            // instead of the remembered one.
            box->setChecked(tick);
        }
        if (folder.isEmpty()) {
            files->reject();
            return;
        }
        // With no name selected, a QFileDialog reports the folder it is showing, so moving there
        // and accepting is enough to choose it.
        files->setDirectory(folder);
        dialog->accept(); // QFileDialog::accept, through the public base
    });
    button(w, "pushButton_list%1_Adds", mode)->click();
    for (const ModalCatcher::Seen& box : catcher.seen) {
        // Other dialogs the catcher saw are passed over. A message box with a different title is
        // kept with a "<title> " prefix, so it cannot pass for an expected warning.
        if (box.className == QLatin1String("QMessageBox"))
            seen.warnings << (box.title == QStringLiteral("警告") ? box.text
                                                                  : QStringLiteral("<title> ") + box.title);
    }
    return seen;
}

// An empty list of addresses stands for a drag that carries only text. False also comes back when
// one of the checks inside fails, and that failure is already recorded.
bool TstFiles::drop(Widget& w, const QList<QUrl>& urls)
{
    QMimeData data;
    if (urls.isEmpty())
        data.setText(QStringLiteral("plain text"));
    else
        data.setUrls(urls);
    const QPoint where(10, 10);
    QDragEnterEvent enter(where, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // The drop is sent only after an accepted drag, as happens with a real drag and drop.
    // sendEvent delivers at once, so the answer can be read from the event here.
    if (!enter.isAccepted())
        return false;
    // The QVERIFY macros return without a value, which a bool function cannot do; qVerify records
    // the failure and hands back the result.
    if (!QTest::qVerify(enter.dropAction() == enter.proposedAction(),
                        "enter.dropAction() == enter.proposedAction()",
                        "the drag was taken with another action than proposed", __FILE__, __LINE__))
        return false;
    QDropEvent dropped(where, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropped);
    // Not accepted: the source would otherwise take the files as moved and might delete them.
    return QTest::qVerify(!dropped.isAccepted(), "!dropped.isAccepted()", "the drop was marked accepted",
                          __FILE__, __LINE__);
}

// One row for each mode; addFilesCancelled_data calls it as well, so both tests cover the same
// modes.
void TstFiles::addFilesDialog_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("mode 1") << 1;
    QTest::newRow("mode 2") << 2;
}

// Adds one file to an empty list, checking the dialog's setup on the way, then adds four more of
// which one is listed already.
void TstFiles::addFilesDialog()
{
    QFETCH(int, mode);
    makeFiles({QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("notes.md"),
               QStringLiteral("sub/one.txt")});
    Widget w;

    const FileDialogSeen first = addFiles(w, mode, {path(QStringLiteral("one.txt"))});
    QVERIFY2(first.opened, "the add-files dialog did not open");
    QCOMPARE(first.title, QStringLiteral("选择纯文本文档:"));
    QVERIFY2(first.modal, "the dialog must be modal");
    QCOMPARE(first.parent, static_cast<QWidget*>(&w));
    QVERIFY2(!first.widgetBasedAsked, "the platform's own dialog is used for files");
    QCOMPARE(first.fileMode, QFileDialog::ExistingFiles);
    QCOMPARE(first.nameFilters,
             (QStringList{QStringLiteral("所有文件(*.*)"), QStringLiteral("纯文本文件(*.txt)")}));
    QCOMPARE(first.selectedFilter, QStringLiteral("所有文件(*.*)"));
    QCOMPARE(first.directory, m_root);
    QCOMPARE(listOf(w, mode).paths(), QStringList{path(QStringLiteral("one.txt"))});

    // One of three listed already; a file of another type is taken all the same.
    const FileDialogSeen second =
        addFiles(w, mode,
                 paths({QStringLiteral("two.txt"), QStringLiteral("one.txt"), QStringLiteral("notes.md"),
                        QStringLiteral("sub/one.txt")}));
    QCOMPARE(second.reported.size(), 4);
    // Built the way the list should grow: the present entry stays first and each reported path not
    // yet there is appended. Whole paths are compared, so sub/one.txt is added although one.txt
    // has the same file name.
    QStringList expected{path(QStringLiteral("one.txt"))};
    for (const QString& reported : second.reported)
        if (!expected.contains(reported))
            expected << reported;
    QCOMPARE(listOf(w, mode).paths(), expected);
    QCOMPARE(shownNames(w, mode), fileNames(expected));
    if (mode == 2) {
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list2"));
        QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("关键字"));
    }
    // The other mode's list must stay empty, since each button feeds only its own.
    QCOMPARE(listOf(w, 3 - mode).size(), 0);
}

void TstFiles::addFilesCancelled_data()
{
    addFilesDialog_data();
}

void TstFiles::addFilesCancelled()
{
    QFETCH(int, mode);
    makeFiles({QStringLiteral("one.txt")});
    Widget w;
    addFiles(w, mode, {path(QStringLiteral("one.txt"))});
    // Taken with one file already listed, so a cancel that cleared or rebuilt the tables with
    // other content would show.
    const QVector<QStringList> cellsBefore = gridCells(w);
    const QStringList shownBefore = shownNames(w, mode);

    const FileDialogSeen cancelled = addFiles(w, mode, {});
    QVERIFY2(cancelled.opened, "the add-files dialog did not open");
    QCOMPARE(listOf(w, mode).paths(), QStringList{path(QStringLiteral("one.txt"))});
    QCOMPARE(shownNames(w, mode), shownBefore);
    QCOMPARE(gridCells(w), cellsBefore);
}

void TstFiles::folderImport_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withSubfolders");
    QTest::addColumn<QStringList>("expected");
    // Without sub-folders the folder x.txt must not appear either, although its name ends like a
    // text file.
    const QStringList rootOnly{QStringLiteral("a.txt"), QStringLiteral("c.txt")};
    // The order ignores case: B/z.txt stands between a.txt and c.txt, while comparing plain
    // character codes would put the capital B first.
    const QStringList everything{QStringLiteral("a.txt"), QStringLiteral("B/z.txt"), QStringLiteral("c.txt"),
                                 QStringLiteral("deep/er/est.txt"), QStringLiteral("x.txt/inner.txt")};
    QTest::newRow("mode 1, folder only") << 1 << false << rootOnly;
    QTest::newRow("mode 1, with sub-folders") << 1 << true << everything;
    QTest::newRow("mode 2, folder only") << 2 << false << rootOnly;
    QTest::newRow("mode 2, with sub-folders") << 2 << true << everything;
}

// Imports one folder twice. Beside the wanted files it holds names that must be left out: other
// spellings of the extension such as B.TXT, longer or different ones such as d.txt.bak and e.text,
// and hidden files and folders.
void TstFiles::folderImport()
{
    QFETCH(int, mode);
    QFETCH(bool, withSubfolders);
    QFETCH(QStringList, expected);
    makeFiles({QStringLiteral("in/a.txt"), QStringLiteral("in/B/z.txt"), QStringLiteral("in/c.txt"),
               QStringLiteral("in/B.TXT"), QStringLiteral("in/c.Txt"), QStringLiteral("in/d.txt.bak"),
               QStringLiteral("in/e.text"), QStringLiteral("in/.hidden.txt"), QStringLiteral("in/.hid/h.txt"),
               QStringLiteral("in/x.txt/inner.txt"), QStringLiteral("in/deep/er/est.txt")});
    const QString folder = path(QStringLiteral("in"));
    // The rows give names relative to the imported folder, while the list holds full paths.
    for (QString& name : expected)
        name = folder + QLatin1Char('/') + name;
    Widget w;

    capturedDebugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebugLine);
    const FolderDialogSeen seen = addFolder(w, mode, folder, withSubfolders);
    // Restored before the first check, because a failing check returns from the test and would
    // leave the handler installed for those that follow.
    qInstallMessageHandler(previous);

    QVERIFY2(seen.opened, "the folder dialog did not open");
    QCOMPARE(seen.title, QStringLiteral("选择文本文档所在目录:"));
    QVERIFY2(seen.modal, "the dialog must be modal");
    QCOMPARE(seen.parent, static_cast<QWidget*>(&w));
    QVERIFY2(seen.widgetBased, "the folder dialog must be widget-based to hold the check box");
    QCOMPARE(seen.fileMode, QFileDialog::Directory);
    QCOMPARE(seen.directory, m_root);
    QCOMPARE(seen.boxText, QStringLiteral("包含子目录文件"));
    QCOMPARE(QVector<int>({seen.boxRow, seen.boxColumn, seen.boxRowSpan, seen.boxColumnSpan}),
             QVector<int>({4, 0, 1, 5}));

    QCOMPARE(listOf(w, mode).paths(), expected);
    QCOMPARE(shownNames(w, mode), fileNames(expected));
    QCOMPARE(seen.warnings, QStringList());
    // qDebug() prints a QString in double quotes, hence the quotes around the folder. Mode 1 adds
    // a line with the number of files: "File Number: 2" for the folder alone and "File Number: 5"
    // with sub-folders.
    QStringList debugLines{QLatin1Char('"') + folder + QLatin1Char('"')};
    if (mode == 1)
        debugLines << QStringLiteral("File Number: %1").arg(expected.size());
    QCOMPARE(capturedDebugLines, debugLines);
    // Each mode has its own key, c1 or c2, holding 1 or 0 after the dialog.
    QCOMPARE(readSetting(settingsFileName(), QStringLiteral("check"),
                         mode == 1 ? QStringLiteral("c1") : QStringLiteral("c2")),
             withSubfolders ? QStringLiteral("1") : QStringLiteral("0"));

    // Importing the same folder again adds nothing and keeps the order.
    addFolder(w, mode, folder, withSubfolders);
    QCOMPARE(listOf(w, mode).paths(), expected);
    QCOMPARE(shownNames(w, mode), fileNames(expected));
}

// A null stored value means that the key is not written at all. The rows expect 1 and 2 to open
// the box ticked, and 0, a missing value and text that is no number to open it unticked; the final
// state is stored as 1 or 0 even when the dialog is cancelled.
void TstFiles::folderDialogMemory_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("openTicked");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("storedAfter");
    QTest::newRow("mode 1, nothing stored, ticked and cancelled")
        << 1 << QString() << false << true << false << QStringLiteral("1");
    QTest::newRow("mode 2, nothing stored, ticked and cancelled")
        << 2 << QString() << false << true << false << QStringLiteral("1");
    QTest::newRow("mode 1, 2 ticks, unticked and accepted")
        << 1 << QStringLiteral("2") << true << false << true << QStringLiteral("0");
    QTest::newRow("mode 2, 1 ticks, left and accepted")
        << 2 << QStringLiteral("1") << true << true << true << QStringLiteral("1");
    QTest::newRow("mode 2, not a number, left and cancelled")
        << 2 << QStringLiteral("abc") << false << false << false << QStringLiteral("0");
    QTest::newRow("mode 1, 0, left and cancelled")
        << 1 << QStringLiteral("0") << false << false << false << QStringLiteral("0");
}

void TstFiles::folderDialogMemory()
{
    QFETCH(int, mode);
    QFETCH(QString, stored);
    QFETCH(bool, openTicked);
    QFETCH(bool, tick);
    QFETCH(bool, accept);
    QFETCH(QString, storedAfter);
    const QString group = QStringLiteral("check");
    const QString key = QStringLiteral("c%1").arg(mode);
    const QString otherKey = QStringLiteral("c%1").arg(3 - mode);
    // isNull and not isEmpty, so that only the rows with "nothing stored" leave the key out.
    if (!stored.isNull())
        writeSetting(settingsFileName(), group, key, stored);
    // An empty folder, so that even an accepted import lists nothing and only the check box
    // matters.
    makeFiles({QStringLiteral("empty/")});
    Widget w;

    const FolderDialogSeen first =
        addFolder(w, mode, accept ? path(QStringLiteral("empty")) : QString(), tick);
    QVERIFY2(first.opened, "the folder dialog did not open");
    QCOMPARE(first.boxTicked, openTicked);
    QCOMPARE(readSetting(settingsFileName(), group, key), storedAfter);
    // Using one mode's dialog must not write the other mode's key.
    QCOMPARE(readSetting(settingsFileName(), group, otherKey), QString());

    // Opened again in the same window, to show that the value just stored is the one the next
    // dialog starts from.
    const FolderDialogSeen again = addFolder(w, mode, QString(), false);
    QCOMPARE(again.boxTicked, storedAfter == QLatin1String("1"));
    const FolderDialogSeen other = addFolder(w, 3 - mode, QString(), false);
    QVERIFY2(!other.boxTicked, "the other mode's choice is remembered separately");
    QCOMPARE(listOf(w, mode).size(), 0);
}

void TstFiles::dialogsOpenInTheLastFolderUsed_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("mode 1") << 1;
    QTest::newRow("mode 2") << 2;
}

// Both list dialogs of both modes open where files or a folder were last taken from, also after a restart; a
// cancelled dialog changes nothing, a folder gone sends them back to the working folder.
void TstFiles::dialogsOpenInTheLastFolderUsed()
{
    QFETCH(int, mode);
    makeFiles({QStringLiteral("资料 一/a.txt"), QStringLiteral("资料 二/b.txt")});
    QString opened;
    {
        Widget w;
        // The helpers record the directory before they choose anything, so each comparison shows
        // where the previous step left the dialogs, not where this one goes.
        QCOMPARE(addFiles(w, mode, {path(QStringLiteral("资料 一/a.txt"))}).directory, m_root);
        // Opened from the other mode and for folders instead of files: the last folder is shared
        // by all four buttons. This dialog is cancelled, so the next one must open in the same
        // place.
        QCOMPARE(addFolder(w, 3 - mode, QString(), false).directory, path(QStringLiteral("资料 一")));
        QCOMPARE(addFolder(w, mode, path(QStringLiteral("资料 二")), false).directory,
                 path(QStringLiteral("资料 一")));
        opened = addFiles(w, 3 - mode, {}).directory;
    }
    QCOMPARE(opened, path(QStringLiteral("资料 二")));
    // The first window was destroyed at the end of the block above, so this one starts as after a
    // restart.
    Widget again;
    QCOMPARE(addFiles(again, mode, {}).directory, path(QStringLiteral("资料 二")));
    // The remembered folder disappears while the window is open; the next dialog must notice that
    // and open in the working folder.
    QVERIFY(QDir(path(QStringLiteral("资料 二"))).removeRecursively());
    QCOMPARE(addFolder(again, mode, QString(), false).directory, m_root);
}

// The link top/sub/back leads to top again, so a scan that followed it blindly would meet
// top/sub/back/a.txt, then top/sub/back/sub/back/a.txt and so on. Each file must be listed once,
// under its direct path.
void TstFiles::folderLinkLoopEnds()
{
    makeFiles({QStringLiteral("top/a.txt"), QStringLiteral("top/sub/b.txt")});
    if (!makeLink(QStringLiteral("top"), QStringLiteral("top/sub/back")))
        QSKIP("symbolic links are not available here");
    Widget w;
    addFolder(w, 1, path(QStringLiteral("top")), true);
    QCOMPARE(w.mode1Paths().paths(), paths({QStringLiteral("top/a.txt"), QStringLiteral("top/sub/b.txt")}));
}

// Offers one file by four routes: its own path, a link to it, a file dialog path through a linked
// folder, and an import of that linked folder. Only the first path given may stay in the list.
void TstFiles::sameFileThroughLinkRefused()
{
    makeFiles({QStringLiteral("real/a.txt")});
    if (!makeLink(QStringLiteral("real/a.txt"), QStringLiteral("alias.txt")) ||
        !makeLink(QStringLiteral("real"), QStringLiteral("linked")))
        QSKIP("symbolic links are not available here");
    Widget w;
    QVERIFY(drop(w, {QUrl::fromLocalFile(path(QStringLiteral("real/a.txt"))),
                     QUrl::fromLocalFile(path(QStringLiteral("alias.txt")))}));
    addFiles(w, 1, {path(QStringLiteral("linked/a.txt"))});
    addFolder(w, 1, path(QStringLiteral("linked")), false);
    QCOMPARE(w.mode1Paths().paths(), QStringList{path(QStringLiteral("real/a.txt"))});
    QCOMPARE(shownNames(w, 1), QStringList{QStringLiteral("a.txt")});
}

void TstFiles::folderImportShowsWhatItSkips_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("mode 1") << 1;
    QTest::newRow("mode 2") << 2;
}

// A link out of the chosen folder is not followed and a name that no path can spell cannot be listed: the
// rest is listed, then one warning names both with why.
void TstFiles::folderImportShowsWhatItSkips()
{
#ifdef Q_OS_UNIX
    QFETCH(int, mode);
    makeFiles({QStringLiteral("in/a.txt"), QStringLiteral("secret.txt")});
    if (!makeLink(QStringLiteral("secret.txt"), QStringLiteral("in/evil.txt")))
        QSKIP("symbolic links are not available here");
    // Made through POSIX open because the name must hold exactly these bytes. They are not valid
    // UTF-8: 0xD6 starts a two-byte character, but 0xD0 is no continuation byte. O_EXCL makes the
    // call fail if the name already exists.
    const int handle =
        ::open(QByteArray(QFile::encodeName(path(QStringLiteral("in"))) + "/\xD6\xD0.txt").constData(),
               O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(handle >= 0);
    ::close(handle);
    Widget w;
    const FolderDialogSeen seen = addFolder(w, mode, path(QStringLiteral("in")), false);
    QCOMPARE(listOf(w, mode).paths(), QStringList{path(QStringLiteral("in/a.txt"))});
    QCOMPARE(shownNames(w, mode), QStringList{QStringLiteral("a.txt")});
    // A list with one element, so two separate boxes would fail. The text counts both entries,
    // names the link first, and spells out the bytes of the unreadable name as escapes.
    QCOMPARE(seen.warnings,
             QStringList{QStringLiteral("以下 2 个文件或文件夹未加入列表：\n") +
                         path(QStringLiteral("in/evil.txt")) +
                         QStringLiteral("（链接指向所选文件夹之外，已跳过）\n") + path(QStringLiteral("in")) +
                         QStringLiteral("/\\xD6\\xD0.txt（名称不是系统的文件名编码，已跳过）")});
#else
    QSKIP("links and byte names are made through POSIX calls");
#endif
}

// Neither the window's own backup folder nor a run folder of the command line's backups is ever listed.
void TstFiles::folderImportLeavesBackupsOut()
{
    // In test mode this is a separate location for test data, outside the temporary folder of the
    // test.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Removes the data folder on every way out, including the early return of a failed check;
    // cleanup deletes only the temporary folder.
    const auto removeData = qScopeGuard([&] { QDir(data).removeRecursively(); });
    for (const QString& name :
         {QStringLiteral("/keep.txt"), QStringLiteral("/backups/20250101-000000-000/000001-a.txt"),
          QStringLiteral("/cli/run/journal.jsonl"), QStringLiteral("/cli/run/manifest.json"),
          QStringLiteral("/cli/run/000001-b.txt"), QStringLiteral("/cli/kept.txt")}) {
        QDir().mkpath(QFileInfo(data + name).absolutePath());
        QFile file(data + name);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(data + name));
    }
    Widget w;
    const FolderDialogSeen seen = addFolder(w, 1, data, true);
    // Taken after the files were made, since canonicalPath() is empty for a folder that does not
    // exist. kept.txt lies beside the run folder, not in it, and so must still be listed.
    const QString folder = QDir(data).canonicalPath();
    QCOMPARE(w.mode1Paths().paths(),
             (QStringList{folder + QStringLiteral("/cli/kept.txt"), folder + QStringLiteral("/keep.txt")}));
    // Backups are left out without a word, unlike the links and names that
    // folderImportShowsWhatItSkips expects a warning for.
    QCOMPARE(seen.warnings, QStringList());
}

// The rows fix one rule: the first local item decides whether the drag is taken, and its name must
// end in a lower-case .txt. So b.md before a.txt is refused, a.txt before b.md adds both, and a
// leading web address is passed over. Folders are added as one entry and not searched.
void TstFiles::drops_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("dragged"); // names below the test folder, or whole web addresses
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("added");
    const QString a = QStringLiteral("a.txt"), b = QStringLiteral("b.md"), c = QStringLiteral("c.txt");
    QTest::newRow("text file first") << 1 << QStringList{a, b} << true << QStringList{a, b};
    QTest::newRow("other file first") << 1 << QStringList{b, a} << false << QStringList();
    QTest::newRow("capital extension")
        << 1 << QStringList{QStringLiteral("C.TXT"), a} << false << QStringList();
    QTest::newRow("folder first") << 1 << QStringList{QStringLiteral("dir"), a} << false << QStringList();
    QTest::newRow("folder named .txt first, not scanned")
        << 1 << QStringList{QStringLiteral("x.txt")} << true << QStringList{QStringLiteral("x.txt")};
    QTest::newRow("later folder added as one entry")
        << 1 << QStringList{a, QStringLiteral("dir")} << true << QStringList{a, QStringLiteral("dir")};
    QTest::newRow("web address skipped")
        << 1
        << QStringList{QStringLiteral("https://example.com/web.txt"), a, QStringLiteral("ftp://host/f.txt")}
        << true << QStringList{a};
    QTest::newRow("each once, in dragged order") << 1 << QStringList{c, a, c, a} << true << QStringList{c, a};
    // With nothing to drag, the helper sends plain text instead of addresses.
    QTest::newRow("no file at all") << 1 << QStringList() << false << QStringList();
    QTest::newRow("mode 2") << 2 << QStringList{c, b, a} << true << QStringList{c, b, a};
    QTest::newRow("mode 2, web address skipped")
        << 2 << QStringList{QStringLiteral("https://example.com/web.txt"), c} << true << QStringList{c};
}

void TstFiles::drops()
{
    QFETCH(int, mode);
    QFETCH(QStringList, dragged);
    QFETCH(bool, taken);
    QFETCH(QStringList, added);
    makeFiles({QStringLiteral("a.txt"), QStringLiteral("b.md"), QStringLiteral("c.txt"),
               QStringLiteral("C.TXT"), QStringLiteral("dir/in.txt"), QStringLiteral("x.txt/in.txt")});
    QList<QUrl> urls;
    // An item containing "://" is used as a whole address; anything else becomes a file address
    // below the test folder.
    for (const QString& item : dragged)
        urls << (item.contains(QLatin1String("://")) ? QUrl(item) : QUrl::fromLocalFile(path(item)));
    Widget w;
    // A drop goes to the mode whose tab is showing, so the tab is chosen first: mode 1 is index 0
    // and mode 2 is index 1.
    w.findChild<QTabWidget*>(QStringLiteral("tabWidget_1"))->setCurrentIndex(mode - 1);

    QCOMPARE(drop(w, urls), taken);
    QCOMPARE(listOf(w, mode).paths(), paths(added));
    QCOMPARE(shownNames(w, mode), fileNames(paths(added)));
    QCOMPARE(listOf(w, 3 - mode).size(), 0);

    // The same drop again changes nothing.
    drop(w, urls);
    QCOMPARE(listOf(w, mode).paths(), paths(added));
    QCOMPARE(shownNames(w, mode), fileNames(paths(added)));
}

// The three ways of adding files to Mode 2, all held to the same result.
void TstFiles::mode2AdditionsKeepGrid_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("file dialog") << QStringLiteral("dialog");
    QTest::newRow("folder import") << QStringLiteral("folder");
    QTest::newRow("drop") << QStringLiteral("drop");
}

// Adding files makes new grid columns, and whatever the user has typed in the old ones must
// survive that.
void TstFiles::mode2AdditionsKeepGrid()
{
    QFETCH(QString, route);
    makeFiles({QStringLiteral("first.txt"), QStringLiteral("more/m1.txt"), QStringLiteral("more/m2.txt")});
    Widget w;
    w.findChild<QTabWidget*>(QStringLiteral("tabWidget_1"))->setCurrentIndex(1);
    auto* grid = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list2"));
    // Gives the grid its first file column, column 1, so there is a replacement cell to type into.
    QVERIFY(drop(w, {QUrl::fromLocalFile(path(QStringLiteral("first.txt")))}));
    // Typed as the user types: keyword, then the first file's replacement.
    grid->item(0, 0)->setText(QStringLiteral("关键字一"));
    // A QTableWidget cell may have no item until one is set; setItem hands the new item over to
    // the grid.
    if (!grid->item(0, 1))
        grid->setItem(0, 1, new QTableWidgetItem);
    grid->item(0, 1)->setText(QStringLiteral("替换一"));
    // At this point each row has two cells, the keyword and the first file's replacement, which is
    // what the loop at the end relies on.
    const QVector<QStringList> before = gridCells(w);
    const int rowsBefore = grid->rowCount();

    const QStringList more = paths({QStringLiteral("more/m1.txt"), QStringLiteral("more/m2.txt")});
    if (route == QLatin1String("dialog"))
        addFiles(w, 2, more);
    else if (route == QLatin1String("folder"))
        addFolder(w, 2, path(QStringLiteral("more")), false);
    else
        QVERIFY(drop(w, {QUrl::fromLocalFile(more.at(0)), QUrl::fromLocalFile(more.at(1))}));

    QCOMPARE(w.mode2Paths().paths(), QStringList{path(QStringLiteral("first.txt"))} + more);
    // The keyword column plus one for each of the three files.
    QCOMPARE(grid->columnCount(), 4);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("关键字"));
    QCOMPARE(shownNames(w, 2),
             (QStringList{QStringLiteral("first.txt"), QStringLiteral("m1.txt"), QStringLiteral("m2.txt")}));
    QCOMPARE(grid->rowCount(), rowsBefore);
    const QVector<QStringList> after = gridCells(w);
    for (int row = 0; row < rowsBefore; ++row) {
        // The two old cells of each row must be as they were, and the two for the added files must
        // be empty.
        QCOMPARE(after.at(row).mid(0, 2), before.at(row));
        QCOMPARE(after.at(row).mid(2), (QStringList{QString(), QString()}));
    }
}

// Uses two files with the same name in different folders, so a mix-up between rows shows in the
// tool tip and in what is left after removing.
void TstFiles::removeAndToolTip()
{
    makeFiles({QStringLiteral("one/n.txt"), QStringLiteral("two/n.txt"), QStringLiteral("three.txt")});
    Widget w;
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list1"));
    const QStringList listed =
        paths({QStringLiteral("one/n.txt"), QStringLiteral("two/n.txt"), QStringLiteral("three.txt")});
    QVERIFY(drop(w, {QUrl::fromLocalFile(listed.at(0)), QUrl::fromLocalFile(listed.at(1)),
                     QUrl::fromLocalFile(listed.at(2))}));
    QCOMPARE(shownNames(w, 1),
             (QStringList{QStringLiteral("n.txt"), QStringLiteral("n.txt"), QStringLiteral("three.txt")}));

    // Hovering a row shows its full path; the two equal names show different paths.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int row = 0; row < listed.size(); ++row) {
        // visualItemRect gives viewport coordinates, so the event is sent to the viewport and not
        // to the table itself.
        const QPoint at = table->visualItemRect(table->item(row, 0)).center();
        QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        QCOMPARE(QToolTip::text(), listed.at(row));
    }

    QPushButton* remove = button(w, "pushButton_list%1_Remove", 1);
    // With no current row, the remove button must leave the list alone.
    table->setCurrentCell(-1, -1);
    remove->click();
    QCOMPARE(w.mode1Paths().paths(), listed);

    // Row 1 is two/n.txt. Only its path may go, while one/n.txt, shown under the same name, stays.
    table->setCurrentCell(1, 0);
    remove->click();
    QCOMPARE(w.mode1Paths().paths(), (QStringList{listed.at(0), listed.at(2)}));
    QCOMPARE(shownNames(w, 1), (QStringList{QStringLiteral("n.txt"), QStringLiteral("three.txt")}));

    // After the first removal row 1 is three.txt, and once that is gone row 0 is one/n.txt, so
    // these two clicks empty the list.
    table->setCurrentCell(1, 0);
    remove->click();
    table->setCurrentCell(0, 0);
    remove->click();
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(w.mode1Paths().isEmpty());

    // A removed file can be added again.
    QVERIFY(drop(w, {QUrl::fromLocalFile(listed.at(1))}));
    // The path removed earlier is accepted anew, so nothing about it lingers in the check for
    // duplicates.
    QCOMPARE(w.mode1Paths().paths(), QStringList{listed.at(1)});
}

void TstFiles::tablesFitContentsAfterRebuild()
{
    const QString longName = QStringLiteral("a-rather-long-file-name-that-needs-a-wide-column-to-show.txt");
    makeFiles({longName});
    Widget w;
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget_1"));
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list1"));
    auto* grid = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list2"));
    QVERIFY(drop(w, {QUrl::fromLocalFile(path(longName))}));
    // Switches to Mode 2 so that the second drop fills the grid; the first one went to the Mode 1
    // table.
    tabs->setCurrentIndex(1);
    QVERIFY(drop(w, {QUrl::fromLocalFile(path(longName))}));
    // Lets pending layout events run, so the column widths measured below are the final ones.
    QCoreApplication::processEvents();

    for (QTableWidget* t : {table, grid}) {
        // The name is in column 0 of the file table, but in the header of column 1 in the grid,
        // after the keywords.
        const int column = t == table ? 0 : 1;
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(column), QHeaderView::ResizeToContents);
        // The bare width of the text in the widget's font. The column may be wider because of its
        // margins, so the check asks for at least this much.
        const int textWidth = t->fontMetrics().horizontalAdvance(longName);
        QVERIFY2(t->horizontalHeader()->sectionSize(column) >= textWidth,
                 qPrintable(QStringLiteral("%1: column %2 is %3 wide, the name needs %4")
                                .arg(t->objectName())
                                .arg(column)
                                .arg(t->horizontalHeader()->sectionSize(column))
                                .arg(textWidth)));
    }
}

// Supplies a main() that creates the application object the widgets need and runs the test slots.
// The moc output is included after it because the class with Q_OBJECT is defined in a source file,
// not in a header.
QTEST_MAIN(TstFiles)
#include "tst_files.moc"
