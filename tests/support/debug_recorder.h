// Stands in for the platform's debugger channel and keeps every text.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> &debug_texts();
