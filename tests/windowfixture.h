#pragma once

#include "appdatafolder.h"
#include "filebytes.h"
#include "widget.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

// The real window in a fresh working folder of its own, with its application data (the kept runs) there too,
// and the steps a user takes: files dropped on it, rules typed, the start button pressed.
class WindowFixture
{
public:
    WindowFixture()
        : m_dir(new QTemporaryDir), m_data(new AppDataFolder(m_dir->filePath(QStringLiteral("data"))))
    {
        QDir::setCurrent(m_dir->path());
        m_window.reset(new Widget);
    }
    ~WindowFixture()
    {
        m_window.reset();
        m_data.reset();
    }

    bool isValid() const { return m_dir->isValid(); }
    Widget* window() const { return m_window.get(); }
    // Closes the window and opens a new one, as a user who quits and starts the program again.
    void restart()
    {
        m_window.reset();
        m_window.reset(new Widget);
    }
    QString path(const QString& name) const { return m_dir->filePath(name); }

    template <typename T> T* child(const QString& name) const { return m_window->findChild<T*>(name); }
    QPushButton* startButton() const { return child<QPushButton>(QStringLiteral("pushButton_replace")); }
    QTableWidget* table(const QString& name) const { return child<QTableWidget>(name); }

    QStringList makeFiles(const QList<QByteArray>& contents,
                          const QString& prefix = QStringLiteral("f")) const
    {
        QStringList paths;
        for (int i = 0; i < contents.size(); ++i) {
            const QString file = path(prefix + QStringLiteral("%1.txt").arg(i));
            if (!writeBytes(file, contents[i]))
                qWarning("could not write %s", qPrintable(file));
            paths << file;
        }
        return paths;
    }

    // Files join a mode the way a user drops them on the window while that mode's tab shows.
    void addFiles(int mode, const QStringList& paths) const
    {
        child<QTabWidget>(QStringLiteral("tabWidget_1"))->setCurrentIndex(mode);
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : paths)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &drop);
    }

    // Rules typed row by row: each row's first cell is the keyword, the others its replacements.
    static void setRules(QTableWidget* table, const QVector<QVector<const char*>>& rows)
    {
        table->setRowCount(rows.size() + 1);
        for (int row = 0; row < rows.size(); ++row)
            for (int column = 0; column < rows[row].size(); ++column)
                table->setItem(row, column, new QTableWidgetItem(QString::fromUtf8(rows[row][column])));
    }

    // Presses the start button and waits for the completion text.
    bool press() const
    {
        startButton()->click();
        return waitForCompletion();
    }
    // A minute: a run of 1,500 kept files under Wine on a busy machine took more than 20 s.
    bool waitForCompletion() const
    {
        const QString done = QStringLiteral("开始替换(CTRL+SHIFT+H)【替换完成!】");
        return QTest::qWaitFor([&] { return startButton()->text() == done; }, 60000);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDataFolder> m_data;
    std::unique_ptr<Widget> m_window;
};
