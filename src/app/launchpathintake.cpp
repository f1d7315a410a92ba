#include "launchpathintake.h"

#include "filelistwarning.h"
#include "launchpaths.h"
#include "settings.h"
#include "widget.h"

#include <QDebug>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

LaunchPathIntake::LaunchPathIntake(Widget* window) : m_window(window) {}

void LaunchPathIntake::take(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // A drop goes to the mode that is showing.
    if (auto* modes = m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget_1")))
        modes->setCurrentIndex(0);
    const bool withSubfolders =
        readIntSetting(settingsFileName(), QStringLiteral("check"), QStringLiteral("c1")) != 0;
    QVector<FileReport> leftOut;
    for (const LaunchPaths::Step& step : LaunchPaths::plan(paths, withSubfolders, &leftOut)) {
        if (step.folder.isEmpty()) {
            drop(step.files);
            continue;
        }
        // The same lines as the folder import's.
        qDebug() << step.folder;
        drop(step.files);
        qDebug() << "File Number:" << m_window->mode1Paths().size();
    }
    bringForward();
    reportLeftOut(leftOut);
}

// Once the paths are in and the window in front, and not within the hand-over that brought them: a later
// start's message is answered before the box waits for the user.
void LaunchPathIntake::reportLeftOut(const QVector<FileReport>& leftOut)
{
    if (leftOut.isEmpty())
        return;
    QStringList lines;
    for (const FileReport& report : leftOut)
        lines << report.filePath + Widget::tr("（") + report.failure.text() + Widget::tr("）");
    const QString heading = Widget::tr("以下 %1 个文件或文件夹未加入列表：").arg(leftOut.size());
    const QPointer<Widget> window(m_window);
    QTimer::singleShot(0, m_window,
                       [window, heading, lines] { showFileListWarning(window, heading, lines); });
}

void LaunchPathIntake::drop(const QStringList& files)
{
    QList<QUrl> urls;
    urls.reserve(files.size());
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    // Straight to the window's handler: the application hands a drop only to the widget that took the drag's
    // entry, and there is no drag here.
    static_cast<QObject*>(m_window)->event(&event);
}

void LaunchPathIntake::bringForward()
{
    if (m_window->isMinimized())
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->raise();
    m_window->activateWindow();
}
