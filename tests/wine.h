#pragma once

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// Whether this Windows program runs under Wine, whose system calls differ from Windows' own in places the
// tests name where they ask.
inline bool isWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}
