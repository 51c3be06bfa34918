/*
 * Copies each debug text into one shared list that grows until a test clears it.
 */
#include "support/debug_recorder.h"

#include "platform/platform.h"

std::vector<std::string> &debug_texts() {
    static std::vector<std::string> texts;
    return texts;
}

void platform_debug_text(const char *text) {
    debug_texts().emplace_back(text);
}
