#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Bytes drawn from a small alphabet, so that keywords built the same way turn up often, overlapping, in
// texts.
inline QByteArray randomBytes(QRandomGenerator& random, const QByteArray& alphabet, int length)
{
    QByteArray bytes;
    bytes.reserve(length);
    for (int i = 0; i < length; ++i)
        bytes.append(alphabet.at(random.bounded(alphabet.size())));
    return bytes;
}
