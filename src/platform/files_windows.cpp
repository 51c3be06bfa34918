#include <io.h>
#include <windows.h>

#include "platform/platform.h"

const char platform_log_path[] = ".\\log\\vantorel.dll.log";

namespace {

// Identity of an open file: names, links and drive letters all lead to the
// same volume serial number and file index.
bool regular_file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION *info) {
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info) &&
           (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

bool platform_same_file(FILE *input, const char *path) {
    const auto opened = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    if (opened == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION opened_info{};
    if (!regular_file_identity(opened, &opened_info)) return false;

    // No access rights are needed to read a file's identity, and sharing
    // everything leaves the input's own handle undisturbed.
    const HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION named_info{};
    const bool same = regular_file_identity(named, &named_info) &&
                      opened_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
                      opened_info.nFileIndexHigh == named_info.nFileIndexHigh &&
                      opened_info.nFileIndexLow == named_info.nFileIndexLow;
    CloseHandle(named);
    return same;
}
