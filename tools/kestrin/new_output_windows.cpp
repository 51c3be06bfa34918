#include <windows.h>

#include <string>
#include <vector>

#include "new_output.h"
#include "vantorel_tools_support.h"

namespace {

// The names the new file may take, and a handle on what stood there before
// this run, held for its identity: that is never removed.
struct name {
    std::wstring path;
    HANDLE before;
};
std::vector<name> names;

// The name itself, a link not followed.
HANDLE open_name(const std::wstring &path, DWORD access) {
    return CreateFileW(path.c_str(), access, windows_share_all, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool regular_file(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Runs on a thread of its own while the conversion goes on writing. The
// library's handle on the new file shares deletion, so the file goes when
// that handle closes, as the process ends.
BOOL WINAPI remove_at_break(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    for (const name &n : names) {
        const HANDLE handle = open_name(n.path, DELETE | FILE_READ_ATTRIBUTES);
        if (handle == INVALID_HANDLE_VALUE) continue;
        if (regular_file(handle) && !(n.before != INVALID_HANDLE_VALUE && windows_same_file(handle, n.before))) {
            FILE_DISPOSITION_INFO gone{};
            gone.DeleteFile = TRUE;
            SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone);
        }
        CloseHandle(handle);
    }
    // Ends the process as the default handling would have.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void new_output_guard(const char *out) {
    for (const std::wstring &path : replacement_names(out, GetCurrentProcessId()))
        names.push_back({path, open_name(path, 0)});
    if (!names.empty()) SetConsoleCtrlHandler(remove_at_break, TRUE);
}

// - is refused on Windows before any conversion.
void new_output_guard_standard_output(int) {}
