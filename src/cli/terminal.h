#pragma once

#include <QString>

#include <cstdio>

// Whether the stream goes to a terminal (a person watching) rather than to a file or a pipe.
bool isTerminal(std::FILE* stream);

// Text in the locale's encoding, flushed at once (progress lines share standard error with it).
void print(std::FILE* stream, const QString& message);
// "darvio: message" on standard error.
void printError(const QString& message);
