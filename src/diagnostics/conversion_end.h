// The end of a conversion that fails, from wherever it fails.
#pragma once

// Removes the new output (or empties an output written in place), writes the
// log out and lets it go, releases the process's conversion lock and ends the
// process with status 1: a host that converts again in its exit path
// (atexit) neither waits for itself nor finds part of an image.
[[noreturn]] void conversion_end_failed();
