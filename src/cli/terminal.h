#pragma once

#include <cstdio>

// Whether the stream goes to a terminal (a person watching) rather than to a file or a pipe.
bool isTerminal(std::FILE* stream);
