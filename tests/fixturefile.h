#pragma once

#include "filebytes.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// A file of a test's fixture, its folders made as needed; a file that cannot be written fails the test.
inline QString writeFixture(const QString& file, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!writeBytes(file, bytes))
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + file), __FILE__, __LINE__);
    return file;
}
