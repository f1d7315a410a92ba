#include "comparingsink.h"

#include <cstring>

ComparingSink::ComparingSink(const QString& path) : m_file(path)
{
    m_same = m_file.open(QIODevice::ReadOnly);
}

bool ComparingSink::write(const char* data, qint64 size)
{
    if (!m_same)
        return true; // the rest of the content is still made, for its size and its counts
    if (m_old.size() < size)
        m_old.resize(int(size));
    m_same =
        m_file.read(m_old.data(), size) == size && std::memcmp(m_old.constData(), data, size_t(size)) == 0;
    return true;
}

bool ComparingSink::restart()
{
    m_same = m_file.isOpen() && m_file.seek(0);
    return true;
}

bool ComparingSink::isSameContent()
{
    char more;
    return m_same && m_file.read(&more, 1) == 0;
}
