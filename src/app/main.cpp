#include "filewriter.h"
#include "interruptedwrites.h"
#include "recoverynotice.h"
#include "widget.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Names the folder of the application data, where the window keeps its runs, whatever the file is called.
    QApplication::setApplicationName(QStringLiteral("darvio-replace"));
    // Before anything touches a file: writes in place that an earlier run (of either front end) left cut off
    // are put right; the window then tells what it found.
    const QString recoveryFolder = InterruptedWrites::standardFolder();
    const QVector<InterruptedWrites::Found> found = InterruptedWrites::resolve(recoveryFolder);
    FileWriter::setRecoveryFolder(recoveryFolder);
    Widget window;
    window.show();
    RecoveryNotice::showWhenShown(&window, found);
    return application.exec();
}
