#pragma once

#include "interruptedwrites.h"

#include <QString>
#include <QVector>

class QWidget;

// What the window tells the user about the in-place writes of an earlier run that it found cut off as it
// started (InterruptedWrites), naming each file: a warning box over the window once it shows.
namespace RecoveryNotice {

// Empty where there is nothing the user has to know.
QString text(const QVector<InterruptedWrites::Found>& found);
// Shows the box, if there is anything to tell, as soon as the event loop runs.
void showWhenShown(QWidget* window, const QVector<InterruptedWrites::Found>& found);

} // namespace RecoveryNotice
