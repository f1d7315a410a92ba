#include "filewriter.h"
#include "interruptedwrites.h"
#include "launchpathintake.h"
#include "launchpaths.h"
#include "pathhandover.h"
#include "qttranslation.h"
#include "recoverynotice.h"
#include "widget.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#ifdef Q_OS_WIN
#include <QtPlatformHeaders/QWindowsWindowFunctions>
#endif

// Started without arguments, the program opens its window. Started with paths (Explorer's right-click "用
// Darvio 批量替换", a shell), it lists them in Mode 1: in the window already open, if there is one, else in a
// window of its own.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Names the folder of the application data, where the window keeps its runs, whatever the file is called.
    QApplication::setApplicationName(QStringLiteral("darvio-replace"));
    // Chinese whatever the system's language: the program's own texts are Chinese, and Qt's English buttons
    // beside them (OK, Cancel, Close, the text boxes' Undo … Select All) would be a mix of two languages.
    QtTranslation qtTexts;
    qtTexts.install();
    const QStringList paths = LaunchPaths::absolute(application.arguments().mid(1), QDir::currentPath());

    PathHandover handover;
    if (handover.start(paths) == PathHandover::Role::HandedOver)
        return 0;

    // Before anything touches a file: writes in place that an earlier run (of either front end) left cut off
    // are put right; the window then tells what it found.
    const QString recoveryFolder = InterruptedWrites::standardFolder();
    const QVector<InterruptedWrites::Found> found = InterruptedWrites::resolve(recoveryFolder);
    FileWriter::setRecoveryFolder(recoveryFolder);

#ifdef Q_OS_WIN
    // Explorer starts a right-click in the user's folder; the settings file belongs beside the program, where
    // the Start-menu shortcut and a double-click on the program start it.
    if (!paths.isEmpty())
        QDir::setCurrent(QCoreApplication::applicationDirPath());
    // Windows lets a program in the background only flash its taskbar button; the user asked for this window.
    QWindowsWindowFunctions::setWindowActivationBehavior(QWindowsWindowFunctions::AlwaysActivateWindow);
#endif

    Widget window;
    window.show();
    RecoveryNotice::showWhenShown(&window, found);
    LaunchPathIntake intake(&window);
    intake.take(paths);
    QObject::connect(&handover, &PathHandover::pathsReceived, &window,
                     [&intake](const QStringList& handedOver) { intake.take(handedOver); });
    QTimer::singleShot(0, &handover, &PathHandover::finishElection);
    return application.exec();
}
