// A helper of the installer's end-to-end tests under Wine (installer_test.sh):
// another program that holds a product file open with no sharing at all, as
// a running program may on Windows.
//
//   hold_file.exe PATH READY RELEASE
//
// Opens PATH for reading and writing without sharing, then makes the file
// READY (so the test knows the file is held) and holds PATH until the file
// RELEASE appears (ten minutes at most). Exit code 0 after RELEASE; 2: PATH
// cannot be opened; 3: READY cannot be made; 4: no RELEASE in time.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4)
        return 1;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 3;
    CloseHandle(ready);
    for (int i = 0; i < 10 * 60 * 20; ++i) {
        if (GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES) {
            CloseHandle(file);
            return 0;
        }
        Sleep(50);
    }
    return 4;
}
