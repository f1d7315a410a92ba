#pragma once

#include "bytesink.h"

#include <QByteArray>
#include <QFile>

// A dry run's new content, compared with the file's content as it comes instead of being written or held:
// whether the run would leave the file as it is.
class ComparingSink : public ByteSink
{
public:
    explicit ComparingSink(const QString& path);

    bool write(const char* data, qint64 size) override;
    bool restart() override;
    // Whether everything written so far is the whole of the file's content.
    bool isSameContent();

private:
    QFile m_file;
    QByteArray m_old;
    bool m_same = true;
};
