#pragma once

#include <QString>

#include <cstdio>

// Whether the stream goes to a terminal (a person watching) rather than to a file or a pipe.
bool isTerminal(std::FILE* stream);

// Text in the locale's encoding, flushed at once (progress lines share standard error with it). Output that
// cannot be written (a closed pipe, a full disk) is remembered, not fatal: see outputError().
void print(std::FILE* stream, const QString& message);
// "darvio: message" on standard error.
void printError(const QString& message);

// A write to a closed pipe fails like any other write instead of ending the program, which then still writes
// its report and the backup's record (Unix; Windows has no such signal).
void surviveClosedOutput();
// Why the first output that could not be written failed; empty while all output was written.
QString outputError();
