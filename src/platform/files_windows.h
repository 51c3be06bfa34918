// What the Windows replacement and kestrin share with files_windows.cpp, so
// that a path is read and a file told apart by one rule everywhere.
#pragma once

#include <windows.h>

#include <string>

// Sharing all leaves other handles on the same file undisturbed.
constexpr DWORD windows_share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path as the C runtime's fopen reads it, in the file functions' code
// page; empty when it does not convert.
std::wstring windows_wide_path(const char *path);

// True when both handles are open on the same regular file, by whatever
// names or links.
bool windows_same_file(HANDLE a, HANDLE b);
