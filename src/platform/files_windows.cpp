// Identity from GetFileInformationByHandleEx, which Windows 8 and later answer.
#define _WIN32_WINNT 0x0602

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/files_windows.h"
#include "platform/platform.h"

namespace {

constexpr DWORD share_all = windows_share_all;

// Volume serial number and file index: names, links and drive letters all
// lead to the same pair.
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
    const ULONGLONG index = ULONGLONG{old.nFileIndexHigh} << 32 | old.nFileIndexLow;
    std::memcpy(id->index.Identifier, &index, sizeof index);
    return true;
}

// Of any length the system takes.
HANDLE open_path(const char *path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    const std::wstring wide = windows_wide_path(path);
    if (wide.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
}

// Windows marks a link or junction as a reparse point on the handle of the
// point itself; wine follows a Unix link even then, but marks one that leads
// to a folder in the attributes read by name.
bool reparse_point(const std::wstring &path) {
    const DWORD by_name = GetFileAttributesW(path.c_str());
    if (by_name != INVALID_FILE_ATTRIBUTES && (by_name & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool point = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
                       (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    CloseHandle(handle);
    return point;
}

FILE *stream_of(HANDLE handle, const char *mode, bool update) {
    const bool binary = std::strchr(mode, 'b') != nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   (binary ? _O_BINARY : _O_TEXT) | (update ? _O_RDWR : _O_WRONLY));
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *stream = _fdopen(fd, update ? mode : binary ? "wb" : "w");
    if (stream == nullptr) _close(fd);
    return stream;
}

}  // namespace

std::wstring windows_wide_path(const char *path) {
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = MultiByteToWideChar(code_page, 0, path, -1, nullptr, 0);
    if (length <= 1) return L"";
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, path, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

bool windows_same_file(HANDLE a, HANDLE b) {
    file_identity a_id{};
    file_identity b_id{};
    // An inherited standard handle may not tell its volume (under wine it
    // reads as 0); the file index then decides alone.
    return regular_file_identity(a, &a_id) && regular_file_identity(b, &b_id) &&
           (a_id.volume == b_id.volume || a_id.volume == 0 || b_id.volume == 0) &&
           std::memcmp(&a_id.index, &b_id.index, sizeof a_id.index) == 0;
}

FILE *platform_open_unemptied(const char *path, const char *mode) {
    // Writing first: a pipe whose other end only reads refuses a reader.
    HANDLE handle = open_path(path, GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE both = INVALID_HANDLE_VALUE;
    if (std::strchr(mode, '+') != nullptr && GetFileType(handle) == FILE_TYPE_DISK &&
        (both = ReOpenFile(handle, GENERIC_READ | GENERIC_WRITE, share_all, 0)) != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        handle = both;
    }
    return stream_of(handle, mode, both != INVALID_HANDLE_VALUE);
}

FILE *platform_open_regular_unemptied(const char *path, const char *mode, bool *other) {
    *other = false;
    const std::string named = path;
    const size_t slash = named.find_last_of("\\/");
    const std::wstring folder = windows_wide_path(slash == std::string::npos ? "." : named.substr(0, slash).c_str());
    if (folder.empty()) return nullptr;
    *other = reparse_point(folder);
    if (*other) return nullptr;
    // The reparse point itself, never what it leads to.
    const HANDLE handle = open_path(path, GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    *other = GetFileType(handle) != FILE_TYPE_DISK ||
             !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
             (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0;
    if (*other) {
        CloseHandle(handle);
        return nullptr;
    }
    return stream_of(handle, mode, false);
}

// msvcrt.dll has no calls without the lock.
void platform_own_stream(FILE *) {}

// Windows has no fork, and so no stream of a parent to keep from the file.
void platform_forget_stream(FILE *stream) {
    std::fclose(stream);
}

void platform_lock_and_empty(FILE *file) {
    const HANDLE handle = handle_of(file);
    // Windows keeps other handles from reading or writing a locked range: one
    // byte at the top of the offsets, where no file holds data, serialises
    // only the converters.
    OVERLAPPED top{};
    top.Offset = 0xFFFFFFFE;
    top.OffsetHigh = 0x7FFFFFFF;
    LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &top);
    // The file pointer is still at 0. A failure is left, as on POSIX: a
    // fault of the log never ends a conversion.
    SetEndOfFile(handle);
}

bool platform_has_other_names(FILE *stream) {
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE handle = handle_of(stream);
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && info.nNumberOfLinks > 1;
}

bool platform_same_file(FILE *opened, FILE *other) {
    return platform_same_file_as_descriptor(opened, _fileno(other));
}

bool platform_same_file_as_descriptor(FILE *opened, int fd) {
    return windows_same_file(handle_of(opened), reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

bool platform_names_file(const char *path, FILE *opened) {
    // No access rights are needed to read a file's identity.
    const HANDLE named = open_path(path, 0, OPEN_EXISTING);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = windows_same_file(handle_of(opened), named);
    CloseHandle(named);
    return same;
}

bool platform_text_follows_eof_char(FILE *stream) {
    const HANDLE handle = handle_of(stream);
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    // The stream has reached its end, so the file pointer may move. The
    // runtime ended the text at the file's first 0x1A byte.
    static char block[1 << 16];
    bool ended = false;
    OVERLAPPED at{};
    for (DWORD got = 0; ReadFile(handle, block, sizeof block, &got, &at) && got > 0;) {
        for (DWORD i = 0; i < got; ++i) {
            const char c = block[i];
            if (!ended) ended = c == '\x1a';
            else if (c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\x1a') return true;
        }
        const ULONGLONG next = (ULONGLONG{at.OffsetHigh} << 32 | at.Offset) + got;
        at.Offset = static_cast<DWORD>(next);
        at.OffsetHigh = static_cast<DWORD>(next >> 32);
    }
    return false;
}

long platform_read_ready(FILE *stream, char *data, size_t size) {
    // _read turns CR LF into LF and ends at 0x1A in text mode, as fread does.
    const unsigned most = size < INT_MAX ? static_cast<unsigned>(size) : INT_MAX;
    return _read(_fileno(stream), data, most);
}

bool platform_can_read_ready(FILE *stream) {
#if defined(_UCRT)
    return false;  // its FILE tells nothing of the buffer
#else
    return _fileno(stream) >= 0 && stream->_cnt == 0;
#endif
}

void platform_widen_pipe(FILE *) {}
