// Identity from GetFileInformationByHandleEx, which Windows 8 and later answer.
#define _WIN32_WINNT 0x0602

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"

const char platform_log_path[] = ".\\log\\vantorel.dll.log";

namespace {

// The file's volume serial number and file index: names, links and drive
// letters all lead to the same pair.
struct file_identity {
    ULONGLONG volume;
    FILE_ID_128 index;
};

HANDLE handle_of(FILE *stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool regular_file_identity(HANDLE handle, file_identity *id) {
    FILE_STANDARD_INFO standard{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) || standard.Directory)
        return false;
    FILE_ID_INFO info{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) {
        *id = {info.VolumeSerialNumber, info.FileId};
        return true;
    }
    // Before Windows 8.
    BY_HANDLE_FILE_INFORMATION old{};
    if (!GetFileInformationByHandle(handle, &old)) return false;
    *id = {old.dwVolumeSerialNumber, {}};
    std::memcpy(id->index.Identifier, &old.nFileIndexLow, sizeof old.nFileIndexLow);
    std::memcpy(id->index.Identifier + 4, &old.nFileIndexHigh, sizeof old.nFileIndexHigh);
    return true;
}

bool same_identity(HANDLE a, HANDLE b) {
    file_identity a_id{};
    file_identity b_id{};
    // A standard handle that a process inherits may not tell its volume
    // (under wine it reads as 0); the file index then decides alone.
    return regular_file_identity(a, &a_id) && regular_file_identity(b, &b_id) &&
           (a_id.volume == b_id.volume || a_id.volume == 0 || b_id.volume == 0) &&
           std::memcmp(&a_id.index, &b_id.index, sizeof a_id.index) == 0;
}

// As the C runtime's fopen does: the path in the code page of the file
// functions, and of any length the system takes.
HANDLE open_path(const char *path, DWORD access, DWORD disposition) {
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = MultiByteToWideChar(code_page, 0, path, -1, nullptr, 0);
    if (length <= 0) return INVALID_HANDLE_VALUE;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, path, -1, wide.data(), length);
    // Sharing everything leaves other handles on the same file undisturbed.
    return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

FILE *platform_open_unemptied(const char *path, const char *mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    const HANDLE handle = open_path(path, update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int translation = std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), translation | (update ? _O_RDWR : _O_WRONLY));
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *stream = _fdopen(fd, mode);
    if (stream == nullptr) _close(fd);
    return stream;
}

void platform_empty(FILE *file) {
    // The file pointer is still at 0. A device such as NUL cannot be cut,
    // which fopen's "w" does not report either.
    SetEndOfFile(handle_of(file));
}

bool platform_same_file(FILE *opened, FILE *other) {
    return same_identity(handle_of(opened), handle_of(other));
}

bool platform_names_file(const char *path, FILE *opened) {
    // No access rights are needed to read a file's identity.
    const HANDLE named = open_path(path, 0, OPEN_EXISTING);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = same_identity(handle_of(opened), named);
    CloseHandle(named);
    return same;
}
