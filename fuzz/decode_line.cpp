// ihex_decode_line on each line of the input in turn, the record state
// carried from line to line as the assembler carries it.
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "ihex/decode/ihex_decode.h"
#include "result_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ihex_state ihex{};
    uint8_t bytes[256];
    size_t at = 0;
    while (at < size) {
        // A line as the assembler hands it over: at most 1023 characters, NUL-terminated.
        char line[1024];
        size_t n = 0;
        while (at < size && data[at] != '\n' && n < sizeof line - 1) line[n++] = static_cast<char>(data[at++]);
        if (at < size && data[at] == '\n') ++at;
        line[n] = '\0';
        ++ihex.line;
        const int32_t result = ihex_decode_line(line, bytes, &ihex);
        if (result >= 0) {
            fuzz_require(result <= 255, "a byte count above 255");
            fuzz_require(std::strlen(line) >= 11 + 2 * static_cast<size_t>(result), "a record longer than its line");
            fuzz_require(ihex.length == result || ((ihex.type == 2 || ihex.type == 4) && ihex.length == 0),
                         "a length that is not the byte count");
            if (ihex.type == 0) ihex.address += static_cast<uint32_t>(ihex.length);
        } else {
            fuzz_require(result == IHEX_ERROR_START || result == IHEX_ERROR_SHORT || result == IHEX_ERROR_DIGIT ||
                             result == IHEX_ERROR_CHECKSUM_DIGIT || result == IHEX_ERROR_CHECKSUM,
                         "a code the decoder does not define");
        }
    }
    return 0;
}
