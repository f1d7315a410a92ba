#pragma once

#include "interruptedwrites.h"

#include <QString>
#include <QVector>

// What the command line says about the in-place writes of an earlier run that it found cut off as it
// started (InterruptedWrites): one line each, for those the user has to know of.
namespace RecoveryLines {

QStringList lines(const QVector<InterruptedWrites::Found>& found);
// The lines on standard error, each after "darvio: ".
void print(const QVector<InterruptedWrites::Found>& found);

} // namespace RecoveryLines
