#pragma once

#include "filereport.h"

#include <QStringList>
#include <QVector>

class Widget;

// Puts the paths a start was given (its own, or a later start's, handed over) into the window's Mode 1 list:
// a file as if it had been dropped on the window, a folder as "添加目录" imports it, with or without its
// sub-folders as that dialog's check box was last left. The Mode 1 tab is brought to the front, and the
// window with it, so that the user sees where the paths went. What cannot be listed (a path that leads
// nowhere, to a pipe or a device, a folder that cannot be read) is named in one warning.
class LaunchPathIntake
{
public:
    explicit LaunchPathIntake(Widget* window);

    // paths: absolute, as LaunchPaths::absolute gives them.
    void take(const QStringList& paths);

private:
    void drop(const QStringList& files);
    void bringForward();
    void reportLeftOut(const QVector<FileReport>& leftOut);

    Widget* const m_window;
};
