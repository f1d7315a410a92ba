#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// A modal warning that lists files, one line each: the heading, the first lines in the box's text and, where
// there are more, every line in its details. Returns when the user has closed it.
void showFileListWarning(QWidget* parent, const QString& heading, const QStringList& lines);
