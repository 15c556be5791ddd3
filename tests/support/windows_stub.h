// Test helper: a small Windows program (a PE file) made by the mingw-w64
// cross-compiler, to stand for upravlo.exe as the stub of a Windows installer.
#ifndef UPRAVLO_TESTS_SUPPORT_WINDOWS_STUB_H
#define UPRAVLO_TESTS_SUPPORT_WINDOWS_STUB_H

#include <filesystem>
#include <string>

// dir/stub.exe, compiled from a one-line C program; empty when no mingw-w64
// C compiler (x86_64-w64-mingw32-gcc, or its -posix name) is installed.
std::string MakeWindowsStub(const std::filesystem::path& dir);

#endif
