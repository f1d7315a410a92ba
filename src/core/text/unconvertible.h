#pragma once

#include <QString>

// The first character of a text that the encoding it is to be written in cannot hold, and where it stands:
// line and column from 1, counted in characters (a surrogate pair is one), carriage returns not counted.
struct Unconvertible
{
    int line = 0;
    int column = 0;
    uint codePoint = 0;
    QString encoding; // the encoding's name as shown, e.g. "Big5"

    bool isSet() const { return line > 0; }
};
