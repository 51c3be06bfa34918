// Whether a finished conversion's log is the log of a given F-Binary file.
//
// A conversion that cannot open its log still succeeds, and the log of an
// earlier conversion, of another file or of an older state of this one,
// stays behind. A log is this file's own when its "Wrote" line names the
// same file (by identity, whatever the name or link) and it is not older than
// the file: the converter closes the file before it writes that line.
#pragma once

#include <cstdio>
#include <string>

// The path that the "Wrote" line's path names from here: relative paths are
// relative to the converter's current directory, which holds the log's
// directory.
std::string log_owner_path(const char *log_path, const std::string &wrote);

// True when log (open on log_path), whose "Wrote" line names wrote, belongs
// to the file that image is open on; false with a one-line *failure.
bool log_owner_check(const char *log_path, FILE *log, const std::string &wrote, FILE *image, const char *image_path,
                     std::string *failure);
