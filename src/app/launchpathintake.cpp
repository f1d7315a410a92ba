#include "launchpathintake.h"

#include "launchpaths.h"
#include "settings.h"
#include "widget.h"

#include <QDebug>
#include <QDropEvent>
#include <QMimeData>
#include <QTabWidget>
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
    for (const LaunchPaths::Step& step : LaunchPaths::plan(paths, withSubfolders)) {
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
