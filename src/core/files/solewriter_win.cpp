#include "solewriter.h"

#include "filesystemcalls.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>

// Qt opens its files sharing reading and writing: this handle shares reading only, which refuses every other
// program's open for writing while it is open.
bool SoleWriter::open(const QString& path, QFile* file, QString* error)
{
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = FileSystemCalls::errorText(int(GetLastError()));
        return false;
    }
    const int descriptor = _open_osfhandle(intptr_t(handle), _O_BINARY);
    if (descriptor < 0) {
        *error = FileSystemCalls::errorText(ERROR_INVALID_HANDLE);
        CloseHandle(handle);
        return false;
    }
    if (file->open(descriptor, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    *error = file->errorString();
    _close(descriptor);
    return false;
}

// The sharing already keeps every other writer out.
SoleWriter::Guard SoleWriter::guard(const QFile&)
{
    return Guard::Held;
}

bool SoleWriter::isWanted() const
{
    return false;
}

void SoleWriter::end()
{
    m_handle = -1;
}
