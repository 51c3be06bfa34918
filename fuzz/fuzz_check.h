// A property that a fuzz target checks: a violation is a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void fuzz_require(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}
