#include "widget.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Names the folder of the application data, where the window keeps its runs, whatever the file is called.
    QApplication::setApplicationName(QStringLiteral("darvio-replace"));
    Widget window;
    window.show();
    return application.exec();
}
