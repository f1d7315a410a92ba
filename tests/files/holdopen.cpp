// Another program holding a file open, for the tests: opens the file with the given sharing, for reading (or
// with "write" for reading and writing), says "ready" on standard output and keeps the file open until its
// standard input closes.
//   darvio_hold_open <path> r|rw [write]   (r: others may only read; rw: others may read and write; never
//   delete)
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3 || argc > 4)
        return 2;
    const DWORD share =
        std::wcscmp(argv[2], L"rw") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    const DWORD access =
        argc == 4 && std::wcscmp(argv[3], L"write") == 0 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const HANDLE file =
        CreateFileW(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(argv);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    CloseHandle(file);
    return 0;
}
