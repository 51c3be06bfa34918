// Final paths and file information from Windows 8 on, as files_windows.cpp.
#define _WIN32_WINNT 0x0602

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files_windows.h"
#include "platform/platform.h"
#include "platform/replacement.h"

namespace {

replacement *open_now = nullptr;

// The longest name a folder holds, in UTF-16 units.
constexpr size_t name_max = 255;

// The attributes that the new file takes from the old one; the rest
// (compression, encryption, sparseness) are the file system's to give.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE handle_of(FILE *stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// The file to replace, in its folder: both with the prefix that lets a path
// pass the classic 260 characters.
struct target_path {
    std::wstring folder;
    std::wstring name;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;  // the replaced file's; a new file's are the system's own
};

enum class resolved { in_place, replace, refused };

std::wstring full_path(const std::wstring &path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return L"";
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return L"";
    full.resize(length);
    return full;
}

std::wstring final_path(HANDLE handle) {
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    const DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
    if (size == 0) return L"";
    std::wstring path(size, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), size, flags);
    if (length == 0 || length >= size) return L"";
    path.resize(length);
    return path;
}

bool starts(const std::wstring &path, const wchar_t *prefix) {
    return path.compare(0, std::wcslen(prefix), prefix) == 0;
}

// A full path with the prefix that turns off the parsing of names, or empty
// for one in the device namespace (NUL, CON and COM1 read as \\.\NUL and so
// on), which is no file to replace.
std::wstring long_form(const std::wstring &full) {
    if (starts(full, L"\\\\?\\")) {
        const bool drive = full.size() >= 7 && full[5] == L':' && full[6] == L'\\';
        return drive || starts(full, L"\\\\?\\UNC\\") ? full : L"";
    }
    if (starts(full, L"\\\\.\\") || starts(full, L"//./")) return L"";
    if (starts(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool split(const std::wstring &path, target_path *target) {
    const size_t separator = path.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator + 1 == path.size()) return false;
    target->folder = path.substr(0, separator);
    target->name = path.substr(separator + 1);
    return true;
}

// A link whose target is missing. Windows opens such a link itself; wine
// opens no Unix link itself, but its name is taken, which a create of that
// name alone shows (and one that succeeds is gone again at its close).
bool dangling(const std::wstring &path) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, windows_share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    handle = CreateFileW(path.c_str(), DELETE, windows_share_all, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_FILE_EXISTS;
}

bool remove_by_handle(HANDLE handle) {
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone);
}

// The path of the missing file that a dangling link leads to: the only name
// for it that the system gives is the final path of a file made through the
// link, which is removed again at once.
std::wstring dangling_target(const std::wstring &path) {
    const HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, windows_share_all, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return L"";
    const std::wstring target = final_path(handle);
    // Wine reports ERROR_ALREADY_EXISTS for a file made through a link, so
    // only the size tells: a file that is not empty was put there meanwhile.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle, &size) && size.QuadPart == 0) remove_by_handle(handle);
    CloseHandle(handle);
    return target;
}

// Where path leads, links followed: a regular file or nothing, to be
// replaced (with *old, when asked for, a handle on the old file that holds
// its identity), something else to be written in place, or a file that may
// not be written (read-only, a directory).
resolved resolve(const char *path, target_path *target, HANDLE *old) {
    const std::wstring named = long_form(full_path(windows_wide_path(path)));
    if (named.empty()) return resolved::in_place;
    const HANDLE handle = CreateFileW(named.c_str(), FILE_READ_ATTRIBUTES, windows_share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A missing folder, or no right to look, fails in place as fopen does.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return resolved::in_place;
        if (!dangling(named)) return split(named, target) ? resolved::replace : resolved::in_place;
        return split(dangling_target(named), target) ? resolved::replace : resolved::in_place;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
        CloseHandle(handle);
        return resolved::in_place;
    }
    // The final path leads past every link to the file itself, whose folder
    // takes the new file, so that a link stays a link.
    const std::wstring where = final_path(handle);
    // Refused as opening it for writing is.
    HANDLE writable = INVALID_HANDLE_VALUE;
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0)
        writable = CreateFileW(where.empty() ? named.c_str() : where.c_str(), FILE_WRITE_DATA, windows_share_all,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (writable == INVALID_HANDLE_VALUE || !split(where.empty() ? named : where, target)) {
        if (writable != INVALID_HANDLE_VALUE) CloseHandle(writable);
        CloseHandle(handle);
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return resolved::refused;
    }
    CloseHandle(writable);
    target->attributes = info.dwFileAttributes & kept_attributes;
    if (target->attributes == 0) target->attributes = FILE_ATTRIBUTE_NORMAL;
    if (old != nullptr) *old = handle;
    else CloseHandle(handle);
    return resolved::replace;
}

// ".out.fbin.1234.tmp", then ".out.fbin.1234-1.tmp" and so on: named for the
// output, never matched by a pattern of the output's extension, and hidden
// (wine shows every name that begins with a dot as hidden).
std::wstring beside_name(const std::wstring &name, unsigned long pid, int attempt) {
    std::wstring suffix = L"." + std::to_wstring(pid);
    if (attempt != 0) suffix += L"-" + std::to_wstring(attempt);
    suffix += L".tmp";
    size_t kept = std::min(name.size(), name_max - 1 - suffix.size());
    // Not half of a character beyond 16 bits.
    if (kept > 0 && kept < name.size() && IS_HIGH_SURROGATE(name[kept - 1])) --kept;
    return L"." + name.substr(0, kept) + suffix;
}

FILE *stream_of(HANDLE handle, const char *mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                        (std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT) | (update ? _O_RDWR : _O_WRONLY));
    if (fd < 0) return nullptr;
    FILE *stream = _fdopen(fd, mode);
    if (stream == nullptr) _close(fd);
    return stream;
}

bool open_in_place(replacement *r, const char *path, const char *mode) {
    r->in_place = true;
    r->stream = platform_open_unemptied(path, mode);
    if (r->stream == nullptr) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE handle = handle_of(r->stream);
    r->regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    open_now = r;
    return true;
}

void let_go_of_old(replacement *r) {
    if (r->old_file != nullptr) CloseHandle(static_cast<HANDLE>(r->old_file));
    r->old_file = nullptr;
}

// Empties the regular file that descriptor fd is open on, written in place.
void cut(int fd) {
    if (fd < 0) return;
    if (_chsize_s(fd, 0) != 0) {
        // Nothing more can be done: the failure is reported already.
    }
    _close(fd);
}

}  // namespace

bool replacement_open(replacement *r, const char *path, const char *mode) {
    *r = replacement{};
    target_path target;
    HANDLE old = INVALID_HANDLE_VALUE;
    switch (resolve(path, &target, &old)) {
    case resolved::refused:
        return false;
    case resolved::in_place:
        return open_in_place(r, path, mode);
    case resolved::replace:
        break;
    }
    if (old != INVALID_HANDLE_VALUE) r->old_file = old;
    r->target = target.folder + L"\\" + target.name;
    r->attributes = target.attributes;
    const unsigned long pid = GetCurrentProcessId();
    const DWORD access = (std::strchr(mode, '+') != nullptr ? GENERIC_READ : 0) | GENERIC_WRITE | DELETE;
    for (int attempt = 0; attempt < REPLACEMENT_NAMES; ++attempt) {
        const std::wstring beside = target.folder + L"\\" + beside_name(target.name, pid, attempt);
        // Deletion shared, so that kestrin's console handler can remove it;
        // hidden until it replaces the old file.
        const HANDLE handle =
            CreateFileW(beside.c_str(), access, windows_share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            break;
        }
        r->stream = stream_of(handle, mode);
        if (r->stream == nullptr) {
            remove_by_handle(handle);
            CloseHandle(handle);
            break;
        }
        r->beside = beside;
        open_now = r;
        return true;
    }
    // No file can be made beside it: a folder without the right to add one.
    let_go_of_old(r);
    *r = replacement{};
    return open_in_place(r, path, mode);
}

bool replacement_is(const replacement *r, FILE *other) {
    return replacement_is_descriptor(r, _fileno(other));
}

bool replacement_is_descriptor(const replacement *r, int fd) {
    if (r->in_place) return platform_same_file_as_descriptor(r->stream, fd);
    return r->old_file != nullptr &&
           windows_same_file(static_cast<HANDLE>(r->old_file), reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

void replacement_empty(replacement *r) {
    if (!r->in_place || !r->regular) return;
    r->empty_on_discard = true;
    const HANDLE handle = handle_of(r->stream);
    LARGE_INTEGER size{};
    // The file pointer is still at 0. A failure is left to the writes and
    // the flush that follow, as on POSIX.
    if (GetFileSizeEx(handle, &size) && size.QuadPart != 0) SetEndOfFile(handle);
}

replacement_end replacement_commit(replacement *r) {
    // Wine's C runtime reports a failed final flush only at fflush.
    if (std::fflush(r->stream) != 0 || std::ferror(r->stream)) {
        replacement_discard(r);
        return REPLACEMENT_WRITE_FAILED;
    }
    if (!r->in_place) {
        // The old file's attributes, or a new file's, no longer hidden. Zero
        // times leave the times as they are.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = r->attributes;
        SetFileInformationByHandle(handle_of(r->stream), FileBasicInfo, &basic, sizeof basic);
    }
    const int copy = r->empty_on_discard ? _dup(_fileno(r->stream)) : -1;
    const bool closed = std::fclose(r->stream) == 0;
    r->stream = nullptr;
    open_now = nullptr;
    if (r->in_place) {
        if (!closed) cut(copy);
        else if (copy >= 0) _close(copy);
        return closed ? REPLACEMENT_DONE : REPLACEMENT_WRITE_FAILED;
    }
    // Any handle on the old file, even one without access rights that
    // shares everything, makes the rename over it fail.
    let_go_of_old(r);
    if (!closed) {
        DeleteFileW(r->beside.c_str());
        return REPLACEMENT_WRITE_FAILED;
    }
    if (!MoveFileExW(r->beside.c_str(), r->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(r->beside.c_str());
        return REPLACEMENT_RENAME_FAILED;
    }
    return REPLACEMENT_DONE;
}

void replacement_discard(replacement *r) {
    if (r->stream == nullptr) return;
    if (!r->in_place) {
        // Gone from the folder at the close, whatever the buffer still
        // writes into it then (msvcrt has no way to drop it).
        const bool removed = remove_by_handle(handle_of(r->stream));
        std::fclose(r->stream);
        if (!removed) DeleteFileW(r->beside.c_str());
        let_go_of_old(r);
    } else if (r->empty_on_discard) {
        const int copy = _dup(_fileno(r->stream));
        std::fclose(r->stream);
        cut(copy);
    } else {
        std::fclose(r->stream);
    }
    r->stream = nullptr;
    open_now = nullptr;
}

void replacement_discard_open() {
    if (open_now != nullptr) replacement_discard(open_now);
}

void replacement_forget_open() {
    if (open_now == nullptr) return;
    platform_forget_stream(open_now->stream);
    let_go_of_old(open_now);
    *open_now = replacement{};
    open_now = nullptr;
}

std::vector<std::wstring> replacement_names(const char *path, unsigned long pid) {
    std::vector<std::wstring> names;
    target_path target;
    if (resolve(path, &target, nullptr) != resolved::replace) return names;
    for (int attempt = 0; attempt < REPLACEMENT_NAMES; ++attempt)
        names.push_back(target.folder + L"\\" + beside_name(target.name, pid, attempt));
    return names;
}
