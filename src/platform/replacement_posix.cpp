#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>

#include "platform/platform.h"
#include "platform/replacement.h"

namespace {

replacement *open_now = nullptr;

// Where a path leads, its links followed one by one: the file to replace,
// in its directory, or nothing (in place).
struct target_path {
    std::string directory;  // as the path reaches it, which needs no rights above it
    std::string name;       // the last name, a file or nothing
};

std::string parent_of(const std::string &path, std::string *name) {
    const size_t slash = path.find_last_of('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link that lives in /proc (/proc/self/fd/1, reached from /dev/stdout) names
// an open descriptor, whose file is not ours to replace.
bool on_proc(const std::string &directory) {
    struct statfs fs {};
    return statfs(directory.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// False where the output is written in place.
bool resolve(const char *path, target_path *target) {
    std::string current = path;
    // As many links as the kernel follows.
    for (int hops = 0; hops < 40; ++hops) {
        std::string name;
        const std::string directory = parent_of(current, &name);
        if (name.empty() || name == "." || name == ".." || on_proc(directory)) return false;
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            *target = {directory, name};
            return true;
        }
        if (S_ISREG(st.st_mode)) {
            *target = {directory, name};
            return true;
        }
        if (!S_ISLNK(st.st_mode)) return false;
        char link[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof link) return false;
        // A relative link leads on from its own directory.
        if (link[0] == '/') current.clear();
        else current = directory + "/";
        current.append(link, static_cast<size_t>(length));
    }
    return false;
}

// ".out.fbin.1234.tmp", then ".out.fbin.1234-1.tmp" and so on: hidden, named
// for the output, and never matched by a glob of the output's extension.
std::string beside_name(const std::string &name, unsigned long pid, int attempt) {
    char suffix[48];
    if (attempt == 0) std::snprintf(suffix, sizeof suffix, ".%lu.tmp", pid);
    else std::snprintf(suffix, sizeof suffix, ".%lu-%d.tmp", pid, attempt);
    // Within the longest name a directory holds.
    std::string beside(1, '.');
    beside.append(name, 0, NAME_MAX - 1 - std::strlen(suffix));
    beside.append(suffix);
    return beside;
}

FILE *stream_of(int fd, const char *mode) {
    if (fd < 0) return nullptr;
    FILE *stream = fdopen(fd, mode);
    if (stream == nullptr) close(fd);
    return stream;
}

bool open_in_place(replacement *r, const char *path, const char *mode) {
    r->in_place = true;
    r->stream = platform_open_unemptied(path, mode);
    if (r->stream == nullptr) return false;
    struct stat st {};
    r->regular = fstat(fileno(r->stream), &st) == 0 && S_ISREG(st.st_mode);
    open_now = r;
    return true;
}

// The new file takes the old one's rights, and its owner and group where
// this process may give them; the set-id bits only with the owner.
void take_rights(int fd, const struct stat &old) {
    struct stat now {};
    if (fstat(fd, &now) != 0) return;
    const bool owner = now.st_uid == old.st_uid || fchown(fd, old.st_uid, static_cast<gid_t>(-1)) == 0;
    const bool group = now.st_gid == old.st_gid || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    fchmod(fd, old.st_mode & (owner && group ? 07777 : 0777));
}

void close_directory(replacement *r) {
    if (r->directory >= 0) close(r->directory);
    r->directory = -1;
}

}  // namespace

bool replacement_open(replacement *r, const char *path, const char *mode) {
    *r = replacement{};
    target_path target;
    if (!resolve(path, &target)) return open_in_place(r, path, mode);
    r->directory = open(target.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (r->directory < 0) return false;
    r->target = target.name;
    struct stat old {};
    const int old_fd = openat(r->directory, target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old_fd >= 0) {
        const bool regular = fstat(old_fd, &old) == 0 && S_ISREG(old.st_mode);
        close(old_fd);
        if (!regular) {
            // Put there since the path was resolved.
            close_directory(r);
            return open_in_place(r, path, mode);
        }
        r->old_exists = true;
        r->old_device = old.st_dev;
        r->old_inode = old.st_ino;
    } else if (errno != ENOENT) {
        // A read-only old output is refused as a file opened for writing is.
        const int error = errno;
        close_directory(r);
        errno = error;
        return false;
    }
    const unsigned long pid = static_cast<unsigned long>(getpid());
    const bool update = std::strchr(mode, '+') != nullptr;
    for (int attempt = 0; attempt < REPLACEMENT_NAMES; ++attempt) {
        const std::string name = beside_name(target.name, pid, attempt);
        const int fd = openat(r->directory, name.c_str(), (update ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        if (r->old_exists) take_rights(fd, old);
        r->stream = stream_of(fd, mode);
        if (r->stream == nullptr) {
            unlinkat(r->directory, name.c_str(), 0);
            break;
        }
        r->beside = name;
        open_now = r;
        return true;
    }
    // No file can be made beside it: a directory without write rights.
    close_directory(r);
    return open_in_place(r, path, mode);
}

bool replacement_is(const replacement *r, FILE *other) {
    if (r->in_place) return platform_same_file(r->stream, other);
    struct stat st {};
    return r->old_exists && fstat(fileno(other), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == r->old_device &&
           st.st_ino == r->old_inode;
}

void replacement_empty(replacement *r) {
    if (!r->in_place || !r->regular) return;
    r->empty_on_discard = true;
    struct stat st {};
    // Not when empty: after a truncation, ext4 writes the data out at the close.
    const int fd = fileno(r->stream);
    if (fstat(fd, &st) != 0 || st.st_size == 0 || ftruncate(fd, 0) != 0) return;
}

replacement_end replacement_commit(replacement *r) {
    // Wine's C runtime reports a failed final flush only at fflush, glibc at
    // fclose: both are asked.
    const bool flushed = std::fflush(r->stream) == 0 && !std::ferror(r->stream);
    if (!flushed) {
        replacement_discard(r);
        return REPLACEMENT_WRITE_FAILED;
    }
    const bool in_place = r->in_place;
    const int fd = r->empty_on_discard ? dup(fileno(r->stream)) : -1;
    const bool closed = std::fclose(r->stream) == 0;
    r->stream = nullptr;
    open_now = nullptr;
    replacement_end end = closed ? REPLACEMENT_DONE : REPLACEMENT_WRITE_FAILED;
    if (in_place) {
        if (!closed && fd >= 0 && ftruncate(fd, 0) != 0) end = REPLACEMENT_WRITE_FAILED;
    } else if (!closed) {
        unlinkat(r->directory, r->beside.c_str(), 0);
    } else if (renameat(r->directory, r->beside.c_str(), r->directory, r->target.c_str()) != 0) {
        unlinkat(r->directory, r->beside.c_str(), 0);
        end = REPLACEMENT_RENAME_FAILED;
    }
    if (fd >= 0) close(fd);
    close_directory(r);
    return end;
}

void replacement_discard(replacement *r) {
    if (r->stream == nullptr) return;
    if (!r->in_place) {
        // Gone from the directory before anything more reaches it.
        unlinkat(r->directory, r->beside.c_str(), 0);
        __fpurge(r->stream);
        std::fclose(r->stream);
    } else if (r->empty_on_discard) {
        __fpurge(r->stream);
        const int fd = fileno(r->stream);
        if (ftruncate(fd, 0) != 0) {
            // Nothing more to be done: the failure is reported already.
        }
        std::fclose(r->stream);
    } else {
        std::fclose(r->stream);
    }
    r->stream = nullptr;
    close_directory(r);
    open_now = nullptr;
}

void replacement_discard_open() {
    if (open_now != nullptr) replacement_discard(open_now);
}

void replacement_forget_open() {
    if (open_now == nullptr) return;
    platform_forget_stream(open_now->stream);
    if (open_now->directory >= 0) close(open_now->directory);
    *open_now = replacement{};
    open_now = nullptr;
}

std::vector<replacement_path> replacement_names(const char *path, unsigned long pid) {
    std::vector<replacement_path> names;
    target_path target;
    if (!resolve(path, &target)) return names;
    for (int attempt = 0; attempt < REPLACEMENT_NAMES; ++attempt)
        names.push_back(std::string(target.directory).append("/").append(beside_name(target.name, pid, attempt)));
    return names;
}
