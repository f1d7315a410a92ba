/*
 * Drives the application's main window through Qt Test, finding child widgets by object name and
 * checking what they show or what ends up on disk. Qt Test calls init() before each test function
 * and data row, so each starts in a new current folder and builds its own Widget there. The locale
 * codec is process-wide and the window sets it, so systemCodecName() puts it back after probing.
 * The recovery tests leave a partly written file with its journal record, pass the folder to
 * InterruptedWrites::resolve() and hand the findings to RecoveryNotice while a ModalCatcher
 * records message boxes.
 */
#include "filebytes.h"
#include "inplacejournal.h"
#include "interruptedwrites.h"
#include "modalcatcher.h"
#include "recoverynotice.h"
#include "settings.h"
#include "widget.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

// A cell without an item and a cell with empty text both give an empty string, so tests that need
// the item to exist check the pointer separately.
QString itemText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

QString headerText(const QTableWidget* table, int column)
{
    const QTableWidgetItem* item = table->horizontalHeaderItem(column);
    return item ? item->text() : QString();
}

// The codec a reset leaves in effect: the system's 8-bit code page (on this machine often UTF-8 itself).
QByteArray systemCodecName()
{
    QTextCodec* const current = QTextCodec::codecForLocale();
    // Setting a null codec makes Qt choose the system default on the next codecForLocale() call.
    // The codec in use was saved first and goes back afterwards, so a caller can compare against
    // it in the same expression.
    QTextCodec::setCodecForLocale(nullptr);
    const QByteArray name = QTextCodec::codecForLocale()->name();
    QTextCodec::setCodecForLocale(current);
    return name;
}

// A write of after over the file at path (holding before) cut off after its first cutAt bytes, with its
// record left in folder as a killed process leaves it.
bool cutOffWrite(const QString& folder, const QString& path, const QByteArray& before,
                 const QByteArray& after, int cutAt)
{
    FileSystemCalls::Identity identity;
    QString error;
    InPlaceJournal journal(folder);
    InPlaceJournal::Entry entry;
    // The order matters: the file must exist with its old content before its identity can be
    // taken, and the record must be complete before the first new byte lands. Nothing here ends
    // the entry, which is what makes the write look interrupted.
    if (!writeBytes(path, before) || !FileSystemCalls::identityOf(path, &identity, &error) ||
        !journal.begin(path, identity, before, after, &entry, &error))
        return false;
    QFile file(path);
    // ReadWrite does not truncate, so the old tail stays behind the new bytes: with 18000 old
    // bytes and a cut at 5000, the file holds 5000 new bytes followed by the last 13000 old ones.
    // A cut at 0 writes nothing, still succeeds and leaves the old content whole.
    return file.open(QIODevice::ReadWrite) && file.write(after.left(cutAt)) == cutAt;
}

} // namespace

// The window's start-up, its remembered view choices, the encoding choice, the busy state and clear-all.
class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The new folder is created before reset() deletes the previous one, and it becomes the
        // current folder because the settings tests name no folder of their own.
        m_dir.reset(new QTemporaryDir);
        QVERIFY2(m_dir->isValid() && QDir::setCurrent(m_dir->path()), "fresh working folder");
    }

    void startUpWithoutSettings()
    {
        Widget w;
        // The window state is a set of flags, so the maximised bit is tested alone. The window has
        // not been shown by the test, so the state must already be set by construction.
        QVERIFY2(w.windowState() & Qt::WindowMaximized, "the window opens maximised");
        QVERIFY2(w.windowTitle().startsWith(QStringLiteral("Darvio纯文本批量替换 V3.8.2 ")),
                 qPrintable(w.windowTitle()));
        // The prefix ends in a space, so a longer title means that something follows it.
        QVERIFY2(w.windowTitle().size() > QStringLiteral("Darvio纯文本批量替换 V3.8.2 ").size(),
                 "author credit");
        QCOMPARE(w.findChild<QTabWidget*>(QStringLiteral("tabWidget_1"))->currentIndex(), 0);
        QCOMPARE(w.findChild<QTabWidget*>(QStringLiteral("tabWidget_2"))->currentIndex(), 0);
        QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("comboBox_coder"))->currentText(),
                 QStringLiteral("UTF-8"));
        // Constructing the window must already have applied the encoding choice to the whole
        // process, without any change of the combo box by the user.
        QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));

        const auto* files = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list1"));
        QCOMPARE(files->rowCount(), 0);
        QCOMPARE(files->columnCount(), 1);
        QCOMPARE(headerText(files, 0), QStringLiteral("文件名"));
        QCOMPARE(files->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY2(files->hasMouseTracking(), "hovering shows the full path");

        const auto* rules = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_key"));
        QCOMPARE(rules->rowCount(), 1);
        QCOMPARE(rules->columnCount(), 2);
        QCOMPARE(headerText(rules, 0), QStringLiteral("被替换关键字"));
        QCOMPARE(headerText(rules, 1), QStringLiteral("预替换内容"));
        // itemText() would hide a missing item, so the pointers are checked before the text is
        // compared.
        QVERIFY2(rules->item(0, 0) && rules->item(0, 1), "the entry row has an item in both cells");
        QCOMPARE(itemText(rules, 0, 0), QString());

        const auto* grid = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list2"));
        QCOMPARE(grid->rowCount(), 1);
        QCOMPARE(grid->columnCount(), 1);
        QCOMPARE(headerText(grid, 0), QStringLiteral("关键字"));
        QVERIFY2(grid->item(0, 0), "the grid's entry cell has an item");
        QVERIFY2(grid->hasMouseTracking(), "hovering shows the full path");

        const auto* start = w.findChild<QPushButton*>(QStringLiteral("pushButton_replace"));
        QCOMPARE(start->text(), QStringLiteral("开始替换(CTRL+SHIFT+H)"));
        QCOMPARE(start->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("pushButton_ClearAll"))->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    }

    // The first three columns are the raw strings put into the settings, the last three the
    // indexes the window must end up with.
    void savedChoices_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("tt");
        QTest::addColumn<QString>("coder");
        QTest::addColumn<int>("wayIndex");
        QTest::addColumn<int>("ttIndex");
        QTest::addColumn<int>("coderIndex");
        QTest::newRow("mode 2, text view") << "1"
                                           << "1"
                                           << "0" << 1 << 1 << 0;
        QTest::newRow("ANSI") << "0"
                              << "0"
                              << "1" << 0 << 0 << 1;
        // A tab index out of range leaves the first tab current, while a combo box index out of
        // range clears the selection, hence 0, 0 and -1.
        QTest::newRow("indexes the widgets lack") << "5"
                                                  << "7"
                                                  << "9" << 0 << 0 << -1;
        // Text that is not a number, the empty string included, must count as index 0.
        QTest::newRow("hand-edited text") << "abc"
                                          << ""
                                          << "x" << 0 << 0 << 0;
    }

    void savedChoices()
    {
        QFETCH(QString, way);
        QFETCH(QString, tt);
        QFETCH(QString, coder);
        QFETCH(int, wayIndex);
        QFETCH(int, ttIndex);
        QFETCH(int, coderIndex);
        // The settings have to be in place before the window is constructed, as the checks right
        // after construction expect them to be applied.
        writeSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("way"), way);
        writeSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("tt"), tt);
        writeSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("coder"), coder);
        {
            // The inner scope destroys the window, so the settings read after it are what the
            // window left behind at its end.
            Widget w;
            QCOMPARE(w.findChild<QTabWidget*>(QStringLiteral("tabWidget_1"))->currentIndex(), wayIndex);
            QCOMPARE(w.findChild<QTabWidget*>(QStringLiteral("tabWidget_2"))->currentIndex(), ttIndex);
            QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("comboBox_coder"))->currentIndex(), coderIndex);
            // Only index 0 means UTF-8. Index 1 and the cleared selection -1 both expect the
            // system codec.
            const QByteArray expectedCodec = coderIndex == 0 ? QByteArray("UTF-8") : systemCodecName();
            QCOMPARE(QTextCodec::codecForLocale()->name(), expectedCodec);
            QCOMPARE(w.findChild<QTableWidget*>(QStringLiteral("tableWidget_key"))->rowCount(), 1);
        }
        // The effective index is stored, not the string that was read: a saved way of "5" comes
        // back as "0" and a coder of "9" as "-1".
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("way")),
                 QString::number(wayIndex));
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("tt")),
                 QString::number(ttIndex));
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("coder")),
                 QString::number(coderIndex));
    }

    void choicesSavedAtExit()
    {
        {
            Widget w;
            w.findChild<QTabWidget*>(QStringLiteral("tabWidget_1"))->setCurrentIndex(1);
            w.findChild<QComboBox*>(QStringLiteral("comboBox_coder"))->setCurrentIndex(1);
        }
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("way")),
                 QStringLiteral("1"));
        // This tab was never touched and no settings existed before, yet its default index must be
        // written as well.
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("tt")),
                 QStringLiteral("0"));
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("coder")),
                 QStringLiteral("1"));
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("check"), QStringLiteral("c1")), QString());
    }

    void encodingChoice()
    {
        // A third codec, set by hand before each choice, shows that the choice itself set the codec even
        // where the system code page is UTF-8.
        QTextCodec* const other = QTextCodec::codecForName("ISO-8859-5");
        // The window is built before the codec is changed by hand, since its construction sets the
        // codec itself. The combo box starts at 0 in a fresh folder, so the steps 1, 0 and -1 are
        // each a real change; choosing the current index again would emit no change signal.
        Widget w;
        auto* coder = w.findChild<QComboBox*>(QStringLiteral("comboBox_coder"));
        QTextCodec::setCodecForLocale(other);
        coder->setCurrentIndex(1);
        QCOMPARE(QTextCodec::codecForLocale()->name(), systemCodecName());
        QVERIFY2(QTextCodec::codecForLocale() != other, "ANSI resets the codec to the system code page");
        QTextCodec::setCodecForLocale(other);
        coder->setCurrentIndex(0);
        QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
        QTextCodec::setCodecForLocale(other);
        coder->setCurrentIndex(-1);
        QCOMPARE(QTextCodec::codecForLocale()->name(), systemCodecName());
    }

    void busyStateAndShortcut()
    {
        Widget w;
        w.show();
        QVERIFY2(QTest::qWaitForWindowActive(&w), "the window must be active for shortcuts");
        auto* start = w.findChild<QPushButton*>(QStringLiteral("pushButton_replace"));
        auto* clearAll = w.findChild<QPushButton*>(QStringLiteral("pushButton_ClearAll"));
        QSignalSpy startClicks(start, &QPushButton::clicked);
        QSignalSpy clearClicks(clearAll, &QPushButton::clicked);

        start->setText(QStringLiteral("替换中..."));
        // QPushButton::setText() replaces the shortcut with the one the text defines by an
        // ampersand, and this text has none.
        QVERIFY2(start->shortcut().isEmpty(), "a new text takes the shortcut away");
        // The slot is called by name through the meta-object system, so renaming it or changing
        // its parameter still compiles but makes invokeMethod() return false here.
        QVERIFY(QMetaObject::invokeMethod(&w, "setWidgetEnabled", Q_ARG(bool, false)));
        QVERIFY2(!start->isEnabled() && !clearAll->isEnabled(), "both action buttons are busy");
        QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::qWait(300); // a shortcut clicks the button through a 100 ms animated click
        // Counts cannot be negative, so a sum of 0 proves that neither button was clicked.
        QCOMPARE(startClicks.count() + clearClicks.count(), 0);

        QVERIFY(QMetaObject::invokeMethod(&w, "setWidgetEnabled", Q_ARG(bool, true)));
        QVERIFY2(start->isEnabled() && clearAll->isEnabled(), "both action buttons are back");
        // Enabling must bring the shortcut back but leave the text alone. Setting a new text after
        // enabling would clear the shortcut again.
        QCOMPARE(start->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
        QCOMPARE(start->text(), QStringLiteral("替换中..."));
        QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(clearClicks.count(), 1);
        // The catcher must exist before the key press, because a modal box runs its own event loop
        // and would otherwise hold the test there.
        ModalCatcher catcher; // the press finds no files and warns
        QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(startClicks.count(), 1);
    }

    void clearAllKeepsTheTextView()
    {
        Widget w;
        auto* keywords = w.findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit_s1"));
        auto* replacements = w.findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit_s2"));
        keywords->setPlainText(QStringLiteral("a\nb"));
        replacements->setPlainText(QStringLiteral("x\ny"));
        auto* files = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list1"));
        files->setRowCount(2);
        auto* rules = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_key"));
        rules->setRowCount(3);
        // The table takes ownership of the item and deletes the one it replaces. Merely shrinking
        // to one row would keep this "a", so the later check for an empty cell shows that the
        // content was reset too.
        rules->setItem(0, 0, new QTableWidgetItem(QStringLiteral("a")));
        auto* grid = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_list2"));
        grid->setRowCount(2);
        grid->setColumnCount(3);

        // click() emits the signal at once, unlike the animated click of a shortcut, so the
        // results are checked without waiting.
        w.findChild<QPushButton*>(QStringLiteral("pushButton_ClearAll"))->click();

        QCOMPARE(files->rowCount(), 0);
        QCOMPARE(rules->rowCount(), 1);
        QVERIFY2(rules->item(0, 0) && rules->item(0, 0)->text().isEmpty(), "a fresh empty keyword cell");
        QVERIFY2(rules->item(0, 1) && rules->item(0, 1)->text().isEmpty(), "a fresh empty replacement cell");
        QCOMPARE(grid->rowCount(), 1);
        QCOMPARE(grid->columnCount(), 1);
        QVERIFY2(grid->item(0, 0) && grid->item(0, 0)->text().isEmpty(), "a fresh empty grid cell");
        QCOMPARE(keywords->toPlainText(), QStringLiteral("a\nb"));
        QCOMPARE(replacements->toPlainText(), QStringLiteral("x\ny"));
    }

    // What the start found of an earlier run's cut-off writes is told in one box over the window, naming each
    // file and where an old content that could not be put back is kept.
    void startTellsOfCutOffWrites()
    {
        const QString folder = m_dir->filePath(QStringLiteral("recovery"));
        const QString putBack = m_dir->filePath(QStringLiteral("报告.txt"));
        const QString gone = m_dir->filePath(QStringLiteral("gone.txt"));
        // The old content is 9 * 2000 = 18000 bytes and the new one 10 * 2000 = 20000, so a cut at
        // 5000 leaves a mix that matches neither.
        const QByteArray before = QByteArray("old line\n").repeated(2000);
        const QByteArray after = QByteArray("NEW LINE\r\n").repeated(2000);
        QVERIFY(cutOffWrite(folder, putBack, before, after, 5000));
        QVERIFY(cutOffWrite(folder, gone, before, after, 5000));
        // Removing the file after its record was made leaves resolve() with an old content but no
        // file to put it back into.
        QVERIFY(QFile::remove(gone));
        const QVector<InterruptedWrites::Found> found = InterruptedWrites::resolve(folder);
        QCOMPARE(found.size(), 2);
        QVERIFY(readBytes(putBack) == before);

        ModalCatcher catcher;
        Widget w;
        RecoveryNotice::showWhenShown(&w, found);
        QTRY_COMPARE(catcher.seen.size(), 1);
        const ModalCatcher::Seen& box = catcher.seen.first();
        QCOMPARE(box.title, QStringLiteral("警告"));
        QCOMPARE(box.parent.data(), &w);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The order of the findings is not assumed: whichever is Missing supplies the path of the
        // kept copy.
        const QString copy =
            (found.at(0).kind == InterruptedWrites::Found::Kind::Missing ? found.at(0) : found.at(1)).copy;
        QVERIFY2(readBytes(copy) == before, qPrintable(copy));
        const QStringList lines = box.text.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("上次替换在原地写入文件时被中断（程序被强制结束或断电）："));
        QVERIFY2(lines.contains(QStringLiteral("已恢复为原内容：") + QDir::toNativeSeparators(putBack)),
                 qPrintable(box.text));
        QVERIFY2(lines.contains(QStringLiteral("文件已不存在，原内容保存在 ") +
                                QDir::toNativeSeparators(copy) + QStringLiteral("：") +
                                QDir::toNativeSeparators(gone)),
                 qPrintable(box.text));
        // One heading and one line for each of the two files, so the earlier contains() checks
        // together with this count rule out extra lines.
        QCOMPARE(lines.size(), 3);
    }

    // A write that had ended, or not begun, is nothing the user has to hear of.
    void startWithNothingToTellShowsNoBox()
    {
        const QString folder = m_dir->filePath(QStringLiteral("recovery"));
        const QString path = m_dir->filePath(QStringLiteral("a.txt"));
        // With a cut at 0 the record exists but the file still holds "old", so resolve() reports a
        // finding and it is the notice that must stay silent about it.
        QVERIFY(cutOffWrite(folder, path, "old", "new", 0));
        const QVector<InterruptedWrites::Found> found = InterruptedWrites::resolve(folder);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().kind, InterruptedWrites::Found::Kind::WasOld);

        ModalCatcher catcher;
        Widget w;
        RecoveryNotice::showWhenShown(&w, found);
        // The absence of a box cannot be polled for, so the event loop gets a fixed time in which
        // a box could appear.
        QTest::qWait(200);
        QCOMPARE(catcher.texts(), QStringList());
    }

private:
    QScopedPointer<QTemporaryDir> m_dir;
};

// The macro supplies main() with the application object that widgets need. The moc output is
// included below because a class with Q_OBJECT is defined in this source file rather than in a
// header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
