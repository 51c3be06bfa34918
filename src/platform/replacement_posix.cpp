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

// Where a path leads, its links followed one by one: the directory of the
// file to replace, as the path reaches it (which needs no rights above it),
// and the file's name there.
struct target_path {
    char directory[PATH_MAX];
    char name[NAME_MAX + 1];
};

// Splits path at its last slash; false when a part does not fit.
bool split(const char *path, target_path *target) {
    const char *slash = std::strrchr(path, '/');
    const char *name = slash == nullptr ? path : slash + 1;
    // "name" lies in ".", "/name" in "/".
    const char *directory = slash == nullptr ? "." : path;
    const size_t length = slash == nullptr || slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof target->directory || std::strlen(name) >= sizeof target->name) return false;
    std::memcpy(target->directory, directory, length);
    target->directory[length] = '\0';
    std::strcpy(target->name, name);
    return true;
}

// A link that lives in /proc (/proc/self/fd/1, reached from /dev/stdout) names
// an open descriptor, whose file is not ours to replace.
bool on_proc(const char *directory) {
    struct statfs fs {};
    return statfs(directory, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// False where the output is written in place.
bool resolve(const char *path, target_path *target) {
    char current[PATH_MAX];
    if (std::strlen(path) >= sizeof current) return false;
    std::strcpy(current, path);
    // As many links as the kernel follows.
    for (int hops = 0; hops < 40; ++hops) {
        if (!split(current, target)) return false;
        const char *name = target->name;
        if (*name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || on_proc(target->directory))
            return false;
        struct stat st {};
        if (lstat(current, &st) != 0) return errno == ENOENT;
        if (S_ISREG(st.st_mode)) return true;
        if (!S_ISLNK(st.st_mode)) return false;
        char link[PATH_MAX];
        const ssize_t length = readlink(current, link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof link) return false;
        link[length] = '\0';
        // A relative link leads on from its own directory.
        const int written = link[0] == '/' ? std::snprintf(current, sizeof current, "%s", link)
                                           : std::snprintf(current, sizeof current, "%s/%s", target->directory, link);
        if (written < 0 || static_cast<size_t>(written) >= sizeof current) return false;
    }
    return false;
}

// ".out.fbin.1234.tmp", then ".out.fbin.1234-1.tmp" and so on: hidden, named
// for the output, and never matched by a glob of the output's extension; the
// output's name is cut to keep within the longest name a directory holds.
void beside_name(const char *name, unsigned long pid, int attempt, char (&beside)[NAME_MAX + 1]) {
    char suffix[48];
    if (attempt == 0) std::snprintf(suffix, sizeof suffix, ".%lu.tmp", pid);
    else std::snprintf(suffix, sizeof suffix, ".%lu-%d.tmp", pid, attempt);
    const int room = static_cast<int>(NAME_MAX - 1 - std::strlen(suffix));
    std::snprintf(beside, sizeof beside, ".%.*s%s", room, name, suffix);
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

// In a directory with the sticky bit (/tmp), only the owner of a file or of
// the directory may rename over it: a file of another user's that this
// process may write is written in place.
bool may_replace(int directory, const struct stat &old) {
    struct stat st {};
    const uid_t self = geteuid();
    return fstat(directory, &st) != 0 || (st.st_mode & S_ISVTX) == 0 || self == 0 || self == old.st_uid ||
           self == st.st_uid;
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
    r->directory = open(target.directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (r->directory < 0) return false;
    std::strcpy(r->target, target.name);
    struct stat old {};
    const int old_fd = openat(r->directory, target.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old_fd >= 0) {
        const bool regular = fstat(old_fd, &old) == 0 && S_ISREG(old.st_mode);
        close(old_fd);
        // Not regular: put there since the path was resolved.
        if (!regular || !may_replace(r->directory, old)) {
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
        beside_name(target.name, pid, attempt, r->beside);
        const int fd = openat(r->directory, r->beside,
                              (update ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        if (r->old_exists) take_rights(fd, old);
        r->stream = stream_of(fd, mode);
        if (r->stream == nullptr) {
            unlinkat(r->directory, r->beside, 0);
            break;
        }
        open_now = r;
        return true;
    }
    // No file can be made beside it: a directory without write rights.
    close_directory(r);
    return open_in_place(r, path, mode);
}

bool replacement_is(const replacement *r, FILE *other) {
    return replacement_is_descriptor(r, fileno(other));
}

bool replacement_is_descriptor(const replacement *r, int fd) {
    if (r->in_place) return platform_same_file_as_descriptor(r->stream, fd);
    struct stat st {};
    return r->old_exists && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == r->old_device &&
           st.st_ino == r->old_inode;
}

void replacement_empty(replacement *r) {
    if (!r->in_place || !r->regular) return;
    r->empty_on_discard = true;
    struct stat st {};
    // Not when empty: after a truncation, ext4 writes the data out at the close.
    const int fd = fileno(r->stream);
    if (fstat(fd, &st) == 0 && st.st_size != 0 && ftruncate(fd, 0) != 0) {
        // Little but an I/O error fails it on a regular file open for
        // writing. A conversion has no message of its own for it; a failing
        // device shows in the writes and the flush that follow.
    }
}

namespace {

// Puts the new file in the old one's place by swapping the two names and
// removing the old file after: a rename over the old file has ext4 write the
// new one out inside the rename (tens of milliseconds for 64 MiB), where
// the swap leaves it to the system's usual write-out, as for a new output.
// False, with nothing changed, where the swap cannot be made.
bool swap_in(const replacement *r) {
    if (!r->old_exists || renameat2(r->directory, r->beside, r->directory, r->target, RENAME_EXCHANGE) != 0)
        return false;
    if (unlinkat(r->directory, r->beside, 0) == 0) return true;
    // A directory put there meanwhile, which a rename would not replace.
    return renameat2(r->directory, r->beside, r->directory, r->target, RENAME_EXCHANGE) != 0;
}

}  // namespace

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
        // Emptied when the close failed.
        if (!closed && fd >= 0 && ftruncate(fd, 0) != 0) {
            // The run fails either way: a cut that fails too has nothing to add.
        }
    } else if (!closed) {
        unlinkat(r->directory, r->beside, 0);
    } else if (!swap_in(r) && renameat(r->directory, r->beside, r->directory, r->target) != 0) {
        unlinkat(r->directory, r->beside, 0);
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
        unlinkat(r->directory, r->beside, 0);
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

bool replacement_name(const char *path, unsigned long pid, int attempt, char *name, size_t size) {
    target_path target;
    if (!resolve(path, &target)) return false;
    char beside[NAME_MAX + 1];
    beside_name(target.name, pid, attempt, beside);
    const int written = std::snprintf(name, size, "%s/%s", target.directory, beside);
    return written >= 0 && static_cast<size_t>(written) < size;
}
