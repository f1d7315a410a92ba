/*
 * Drives the real window through its conversion menu and checks what a user would notice: checked
 * entries, label and tooltip, saved setting, files on disk and dialog texts. The tests share the
 * two members below, which init() makes anew for each of them and cleanup() drops, so no choice
 * made in one window object carries over to the next test. An action is found by its object name
 * and triggered, and the result is then read back from the window or from the files. Dialogs go
 * through the catcher: either their texts are collected, or a handler works with the dialog while
 * it is open.
 */
#include "modalcatcher.h"
#include "previewdialog.h"
#include "settings.h"
#include "windowfixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTextCodec>
#include <QtTest>

#include <memory>

// 转换编码 in the real window: its menu, the choice remembered and shown, the preview's words, and a run that
// converts without any rule.
class TestWindowConversion : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.reset(new WindowFixture);
        // If this fails, init() returns without a catcher, and Qt Test does not run the test
        // function.
        QVERIFY(m_fixture->isValid());
        m_catcher.reset(new ModalCatcher);
    }

    void cleanup()
    {
        // The reverse of the order in init(): the catcher goes while the window is still there.
        m_catcher.reset();
        m_fixture.reset();
    }

    // In the 替换 menu after a separator, and in the start button's menu: the same actions, one checked at a
    // time, none converting at first.
    void menuHoldsTheChoices()
    {
        auto* replace = m_fixture->child<QMenu>(QStringLiteral("replaceMenu"));
        auto* convert = m_fixture->child<QMenu>(QStringLiteral("convertMenu"));
        QVERIFY(replace && convert);
        const QList<QAction*> entries = replace->actions();
        const int place = entries.indexOf(convert->menuAction());
        // Zero is refused as well as -1 (not found), because the next check reads the entry at
        // place - 1.
        QVERIFY(place > 0);
        QVERIFY(entries.at(place - 1)->isSeparator());
        QCOMPARE(convert->title(), QStringLiteral("转换编码"));
        QVERIFY(m_fixture->startButton()->actions().contains(convert->menuAction()));

        QStringList names;
        QStringList checked;
        for (const QAction* action : convert->actions()) {
            // Separators are in actions() too, but have neither a check mark nor a text to
            // compare.
            if (action->isSeparator())
                continue;
            QVERIFY(action->isCheckable());
            names << action->objectName() + QLatin1Char('|') + action->text();
            if (action->isChecked())
                checked << action->objectName();
        }
        // Order counts as well as names and texts. The extra parentheses keep the commas of the
        // list from splitting the macro's arguments.
        QCOMPARE(names, (QStringList{QStringLiteral("convertKeepAction|不转换（保持原编码）"),
                                     QStringLiteral("convertUtf8Action|转为 UTF-8"),
                                     QStringLiteral("convertUtf8BomAction|转为 UTF-8（带 BOM）"),
                                     QStringLiteral("convertGbkAction|转为 GBK"),
                                     QStringLiteral("convertGb18030Action|转为 GB18030"),
                                     QStringLiteral("convertBig5Action|转为 Big5"),
                                     QStringLiteral("convertUtf16LeBomAction|转为 UTF-16LE（带 BOM）")}));
        QCOMPARE(checked, QStringList{QStringLiteral("convertKeepAction")});
        action(QStringLiteral("convertBig5Action"))->trigger();
        QVERIFY(action(QStringLiteral("convertBig5Action"))->isChecked());
        QVERIFY(!action(QStringLiteral("convertKeepAction"))->isChecked());
    }

    // Kept in dvoCf beside the other choices, and back after a restart; shown while it converts.
    void choiceIsRememberedAndShown()
    {
        auto* label = m_fixture->child<QLabel>(QStringLiteral("conversionLabel"));
        QVERIFY(label);
        QCOMPARE(label->text(), QString());
        QCOMPARE(m_fixture->child<QMenuBar>(QStringLiteral("menuBar"))->cornerWidget(), label);

        action(QStringLiteral("convertUtf8Action"))->trigger();
        QCOMPARE(label->text(), QStringLiteral("将转换为 UTF-8"));
        // The line feed is part of the check: the words stand on a last line of their own in the
        // tooltip.
        QVERIFY2(m_fixture->startButton()->toolTip().endsWith(QStringLiteral("\n将转换为 UTF-8")),
                 qPrintable(m_fixture->startButton()->toolTip()));
        // Read before restart(), so the choice has to be saved when it is made, not when the
        // window closes.
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("convert")),
                 QStringLiteral("utf-8"));

        m_fixture->restart();
        QVERIFY(action(QStringLiteral("convertUtf8Action"))->isChecked());
        // Looked up again, since the pointer taken before restart() need not belong to the present
        // window. action() needs no such care: it searches at each call.
        label = m_fixture->child<QLabel>(QStringLiteral("conversionLabel"));
        QCOMPARE(label->text(), QStringLiteral("将转换为 UTF-8"));
        // The other keys are still written as ever.
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("coder")),
                 QStringLiteral("0"));

        action(QStringLiteral("convertKeepAction"))->trigger();
        QCOMPARE(label->text(), QString());
        QVERIFY(!m_fixture->startButton()->toolTip().contains(QStringLiteral("将转换为")));
        // Going back to no conversion stores the word "keep" over the old value; the key does not
        // vanish.
        QCOMPARE(readSetting(settingsFileName(), QStringLiteral("set"), QStringLiteral("convert")),
                 QStringLiteral("keep"));
    }

    void runConvertsWithoutRules()
    {
        const QByteArray before("中文\r\n第二行\r\n");
        const QStringList files = m_fixture->makeFiles({before});
        m_fixture->addFiles(0, files);
        action(QStringLiteral("convertGbkAction"))->trigger();
        QVERIFY(m_fixture->press());
        QCOMPARE(m_catcher->texts(), QStringList());
        // Only the encoding may change: 19 bytes of UTF-8 (five characters of three bytes, two CR
        // LF pairs) become 14 of GBK, with the line ends as they were.
        QCOMPARE(readBytes(files[0]),
                 QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(before)));
        QVERIFY2(m_fixture->startButton()->toolTip().contains(QStringLiteral("转换编码 1 个")),
                 qPrintable(m_fixture->startButton()->toolTip()));
    }

    // Without a conversion, a run without rules is still refused.
    void noRulesAndNoConversionIsRefused()
    {
        const QStringList files = m_fixture->makeFiles({"abc"});
        m_fixture->addFiles(0, files);
        m_fixture->startButton()->click();
        // Polled while events are processed, so the message may also arrive after click() has
        // returned.
        QTRY_COMPARE(m_catcher->texts(), QStringList{QStringLiteral("无替换内容，请填写!")});
        QCOMPARE(readBytes(files[0]), QByteArray("abc"));
    }

    void previewNamesTheConversion()
    {
        const QStringList files = m_fixture->makeFiles({"中文\r\n", "abc\r\n", "繁體\r\n简体"});
        m_fixture->addFiles(0, files);
        action(QStringLiteral("convertBig5Action"))->trigger();
        QStringList rows;
        // Set before the preview is triggered, so that it is ready when the dialog opens. A
        // failing QVERIFY in here leaves only the lambda; rows then stays short, and the wait for
        // three rows below fails too.
        m_catcher->setHandler([&](QDialog* dialog) {
            auto* preview = qobject_cast<PreviewDialog*>(dialog);
            QVERIFY2(preview, dialog->metaObject()->className());
            QVERIFY(QTest::qWaitFor([&] { return preview->isComplete(); }, 20000));
            auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("previewFiles"));
            // Columns 0, 1 and 3 are joined, so the second file gives "f1.txt|UTF-8|不变"; column 2
            // is not checked.
            for (int row = 0; row < list->rowCount(); ++row)
                rows << list->item(row, 0)->text() + QLatin1Char('|') + list->item(row, 1)->text() +
                            QLatin1Char('|') + list->item(row, 3)->text();
            dialog->reject();
        });
        action(QStringLiteral("previewAction"))->trigger();
        QTRY_COMPARE(rows.size(), 3);
        QCOMPARE(rows,
                 (QStringList{
                     QStringLiteral("f0.txt|UTF-8 → Big5|将转换为 Big5"), QStringLiteral("f1.txt|UTF-8|不变"),
                     QStringLiteral("f2.txt|UTF-8|将失败：无法转换为 Big5：第 2 行第 1 列的“简”(U+7B80)")}));
        QCOMPARE(readBytes(files[2]), QByteArray("繁體\r\n简体"));
    }

private:
    // The name must be exact: findChild() gives null for one the window does not have.
    QAction* action(const QString& name) const { return m_fixture->window()->findChild<QAction*>(name); }

    // Declared before the catcher, so that even without cleanup() the catcher is destroyed first.
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<ModalCatcher> m_catcher;
};

QTEST_MAIN(TestWindowConversion)
#include "tst_windowconversion.moc"
