#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failed_output.h"
#include "platform/platform.h"

namespace {

const char *watched = nullptr;
const char *watched_input = nullptr;
output_state before{};
bool created = false;
// idle before the watch and after the keep, armed while the conversion runs,
// removing once the exit path or a console break has taken the work.
enum : LONG { idle, armed, removing };
volatile LONG stage = idle;

// A reparse point (a symbolic link, a junction) is opened itself, not what it
// leads to; a directory only with backup semantics.
HANDLE open_unfollowed(const char *path, DWORD access) {
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int64_t ticks(const FILETIME &t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

output_state state_of(HANDLE handle) {
    output_state state{};
    state.kind = output_state::other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return state;
    state.kind = output_state::regular;
    state.volume = info.dwVolumeSerialNumber;
    state.index[0] = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    state.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    state.modified = ticks(info.ftLastWriteTime);
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        state.changed = basic.ChangeTime.QuadPart;
    return state;
}

output_state missing_or_other() {
    output_state state{};
    const DWORD error = GetLastError();
    state.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? output_state::missing
                                                                                 : output_state::other;
    return state;
}

output_state state_at(const char *path) {
    const HANDLE handle = open_unfollowed(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return missing_or_other();
    const output_state state = state_of(handle);
    CloseHandle(handle);
    return state;
}

// The check and the removal are made on one handle, so that no file put at
// the path in between is removed. The library's handles share deletion, so
// the file goes when the last of them is closed, at the latest when the
// process ends.
void remove_failed_output() {
    const HANDLE handle = open_unfollowed(watched, DELETE | FILE_READ_ATTRIBUTES);
    const output_state after = handle == INVALID_HANDLE_VALUE ? missing_or_other() : state_of(handle);
    // The library refuses an output that is the input or the log before it
    // empties anything, but may have created the log there.
    const bool input_or_log =
        same_regular_file(after, state_at(watched_input)) || same_regular_file(after, state_at(PLATFORM_LOG_PATH));
    switch (input_or_log ? output_fate::keep : failed_output_fate(before, created, after)) {
    case output_fate::remove: {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
        break;
    }
    case output_fate::replaced:
        std::fprintf(stderr, "ERROR: Output file %s was replaced during the conversion; it is left as it is\n",
                     watched);
        break;
    case output_fate::keep:
        break;
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

// The exit path and a console break may meet: the first to come does the
// work and ends the process; the other waits for that end.
bool claim() {
    const LONG was = InterlockedCompareExchange(&stage, removing, armed);
    if (was == removing) Sleep(INFINITE);
    return was == armed;
}

void remove_at_exit() {
    if (!claim()) return;
    // The library's streams are still open and buffered: closed first, their
    // last bytes written, the file is gone as soon as the removal is asked.
    _fcloseall();
    remove_failed_output();
}

BOOL WINAPI remove_at_break(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // After the conversion the default handling ends the process.
    if (!claim()) return FALSE;
    // The conversion goes on writing on its own thread until the process
    // ends; its streams are left alone and their handles close then.
    remove_failed_output();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// A name in the device namespace (\\.\pipe\NAME, \\.\COM1) is never a file
// to remove, and opening a pipe's name, even for its attributes, would take
// the instance that the conversion is to write to.
bool device_name(const char *path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    return separator(path[0]) && separator(path[1]) && path[2] == '.' && separator(path[3]);
}

}  // namespace

void failed_output_watch(const char *in, const char *out) {
    if (device_name(out)) return;
    watched_input = in;
    watched = out;
    before = state_at(out);
    if (before.kind == output_state::other) return;
    if (before.kind == output_state::missing) {
        const HANDLE handle = CreateFileA(out, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        created = handle != INVALID_HANDLE_VALUE;
        if (created) {
            CloseHandle(handle);
            before = state_at(out);
        }
    }
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : standard) {
        const HANDLE handle = GetStdHandle(which);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE && same_regular_file(before, state_of(handle)))
            return;
    }
    if (std::atexit(remove_at_exit) != 0) return;
    stage = armed;
    SetConsoleCtrlHandler(remove_at_break, TRUE);
}

void failed_output_keep() {
    InterlockedCompareExchange(&stage, idle, armed);
}
