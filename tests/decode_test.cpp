// Record decoding: one table row per line, with the state before and after.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "diagnostics/conversion_text.h"
#include "ihex/decode/ihex_decode.h"
#include "result_codes.h"
#include "support/files.h"

namespace {

// Fills both the decode buffer and the expected array before each row runs, so a byte the decoder
// writes beyond the expected ones shows up as a mismatch.
constexpr unsigned char UNTOUCHED = 0xEE;

struct DecodeCase {
    const char *name;
    std::string line;
    ihex_state before;
    int32_t code;
    ihex_state after;
    std::vector<unsigned char> bytes;  // expected at the front of the buffer; the rest stays UNTOUCHED
    std::string out;                   // the address record's line on standard output
};

// The values wrap at 256, so index 37 gives 259 and is stored as 3. As 7 is odd, no value repeats
// within 255 bytes, and a misplaced byte is noticed.
std::string bytes_line(unsigned count) {
    std::vector<unsigned char> data(count);
    for (unsigned i = 0; i < count; ++i) data[i] = static_cast<unsigned char>(i * 7);
    return ihex_record(0, 0, data);
}

// Must use the same formula as bytes_line, since it supplies the bytes expected from that line.
std::vector<unsigned char> bytes_of_line(unsigned count) {
    std::vector<unsigned char> data(count);
    for (unsigned i = 0; i < count; ++i) data[i] = static_cast<unsigned char>(i * 7);
    return data;
}

const std::vector<DecodeCase> &cases() {
    static const std::vector<DecodeCase> table = {
        {"data", ":0400100001020304E2", {0, 0x08000000, 0, 0, 0}, 4, {0, 0x08000010, 4, 0, 0}, {1, 2, 3, 4}, ""},
        {"data lower case",
         ":0400100001020304e2",
         {0, 0x08000000, 0, 0, 0},
         4,
         {0, 0x08000010, 4, 0, 0},
         {1, 2, 3, 4},
         ""},
        {"data mixed case",
         ":0A0010000a0B0c0D0e0F1A2b3C4dCd",
         {},
         10,
         {0, 0x10, 10, 0, 0},
         {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D},
         ""},
        {"eof", ":00000001FF", {}, 0, {0, 0, 0, 1, 0}, {}, ""},
        {"eof with comment", ":00000001FF and more", {}, 0, {0, 0, 0, 1, 0}, {}, ""},
        {"eof with carriage return", ":00000001FF\r", {}, 0, {0, 0, 0, 1, 0}, {}, ""},
        {"empty line", "", {}, IHEX_ERROR_START, {}, {}, ""},
        {"leading blank", " :00000001FF", {}, IHEX_ERROR_START, {}, {}, ""},
        {"leading digit", "00000001FF", {}, IHEX_ERROR_START, {}, {}, ""},
        {"shorter than 11", ":0000000", {}, IHEX_ERROR_SHORT, {}, {}, ""},
        {"no checksum leaves state",
         ":0400100001020304",
         {3, 0x1234, 5, 7, 0},
         IHEX_ERROR_SHORT,
         {3, 0x1234, 5, 7, 0},
         {},
         ""},
        {"bad count digit", ":0G000001FF", {}, IHEX_ERROR_DIGIT, {0, 0, 0, 1, 0}, {}, ""},
        {"bad offset digit", ":000G0001FF", {}, IHEX_ERROR_DIGIT, {0, 0, 0, 1, 0}, {}, ""},
        {"bad type digit", ":0000000GFF", {}, IHEX_ERROR_DIGIT, {0, 0, 0, 0, 0}, {}, ""},
        {"bad data digit keeps earlier bytes",
         ":0400100001020G04E2",
         {},
         IHEX_ERROR_DIGIT,
         {0, 0x10, 4, 0, 0},
         {1, 2},
         ""},
        {"byte above 0x7f is a bad digit",
         ":01000000\xC1"
         "1FE",
         {},
         IHEX_ERROR_DIGIT,
         {0, 0, 1, 0, 0},
         {},
         ""},
        {"bad checksum digit", ":00000001FG", {}, IHEX_ERROR_CHECKSUM_DIGIT, {0, 0, 0, 1, 0}, {}, ""},
        {"wrong checksum", ":00000001FE", {}, IHEX_ERROR_CHECKSUM, {0, 0, 0, 1, 0}, {}, ""},
        {"bad data digit wins over checksum",
         ":0400100001020G0400",
         {},
         IHEX_ERROR_DIGIT,
         {0, 0x10, 4, 0, 0},
         {1, 2},
         ""},
        {"extended linear address",
         ":020000040800F2",
         {3, 0x1234, 5, 0, 0},
         2,
         {3, 0x08000000, 0, 4, 0},
         {},
         "linear addr ext @ line     3: addr=0x8000000\n"},
        {"extended segment address",
         ":020000021200EA",
         {1, 0, 0, 0, 0},
         2,
         {1, 0x12000, 0, 2, 0x2000},
         {},
         "segment addr ext @ line     1: addr=0x12000\n"},
        {"extended segment address 0x1000",
         ":020000021000EC",
         {12345, 0, 0, 0, 0},
         2,
         {12345, 0x10000, 0, 2, 0},
         {},
         "segment addr ext @ line 12345: addr=0x10000\n"},
        {"unaligned segment base keeps its low half",
         ":020000021234B6",
         {},
         2,
         {0, 0x12340, 0, 2, 0x2340},
         {},
         "segment addr ext @ line     0: addr=0x12340\n"},
        {"data after unaligned segment base",
         ":01001000AA45",
         {0, 0x12340, 0, 2, 0x2340},
         1,
         {0, 0x12350, 1, 0, 0x2340},
         {0xAA},
         ""},
        {"linear base clears segment delta",
         ":020000040001F9",
         {0, 0x12340, 0, 2, 0x2340},
         2,
         {0, 0x10000, 0, 4, 0},
         {},
         "linear addr ext @ line     0: addr=0x10000\n"},
        {"start linear address",
         ":04000005080000CD22",
         {7, 0, 0, 0, 0},
         4,
         {7, 0x080000CD, 4, 5, 0},
         {},
         "linear addr start @ line     7: addr=0x80000cd\n"},
        {"start segment address",
         ":0400000300003800C1",
         {9, 0x00051234, 0, 0, 0},
         4,
         {9, 0x00050000, 4, 3, 0},
         {},
         "segment addr start @ line     9 (UNHANDLED!!)\n"},
        {"eof takes its load offset", ":00000001FF", {0, 0x2468ACE0, 0, 0, 0}, 0, {0, 0x24680000, 0, 1, 0}, {}, ""},
        {"eof with data leaves bytes", ":02000001AABB98", {}, 2, {0, 0, 2, 1, 0}, {}, ""},
        {"type 06", ":00000006FA", {}, 0, {0, 0, 0, 6, 0}, {}, ""},
        {"type ff", ":010000FF0000", {}, 1, {0, 0, 1, 255, 0}, {}, ""},
        {"255 bytes", bytes_line(255), {}, 255, {0, 0, 255, 0, 0}, bytes_of_line(255), ""},
        {"255 bytes cut to 520", bytes_line(255).substr(0, 520), {}, IHEX_ERROR_SHORT, {}, {}, ""},
        {"carry from the running address",
         ihex_record(0xFFF0, 0, std::vector<unsigned char>(16, 1)),
         {0, 0x0002FFE0, 0, 0, 0},
         16,
         {0, 0x0002FFF0, 16, 0, 0},
         std::vector<unsigned char>(16, 1),
         ""},
        {"address record value runs into the line end",
         ":00000004FC",
         {5, 0x1234, 0, 0, 0},
         IHEX_ERROR_DIGIT,
         {5, 0, 0, 4, 0},
         {},
         "linear addr ext @ line     5: addr=0x0\n"},
        {"address record value from data and checksum",
         ":0100000408F3",
         {},
         1,
         {0, 0x08F30000, 0, 4, 0},
         {},
         "linear addr ext @ line     0: addr=0x8f30000\n"},
    };
    return table;
}

// Uses EXPECT rather than ASSERT, so one run reports every field that differs.
void expect_state(const ihex_state &actual, const ihex_state &expected) {
    EXPECT_EQ(actual.line, expected.line);
    EXPECT_EQ(actual.address, expected.address) << std::hex << actual.address;
    EXPECT_EQ(actual.length, expected.length);
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual.delta, expected.delta);
}

TEST(Decode, Table) {
    for (const DecodeCase &c : cases()) {
        SCOPED_TRACE(c.name);
        std::array<unsigned char, 256> bytes;
        bytes.fill(UNTOUCHED);
        ihex_state ihex = c.before;

        testing::internal::CaptureStdout();
        const int32_t code = ihex_decode_line(c.line.c_str(), bytes.data(), &ihex);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the decoder prints nothing";
        // The line that the assembler has the report write for the record.
        testing::internal::CaptureStdout();
        if (ihex_address_record_decoded(code, &ihex)) conversion_report.address_record(nullptr, &ihex);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(code, c.code);
        expect_state(ihex, c.after);
        std::array<unsigned char, 256> expected;
        expected.fill(UNTOUCHED);
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin());
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(out, c.out);
    }
}

// Every record type is checked against its checksum, whatever it does: one
// off by 1, 0x80 or 0xFF is refused.
TEST(Decode, EveryTypeHasItsChecksumChecked) {
    const std::vector<std::pair<unsigned, std::vector<unsigned char>>> records = {
        {0x00, {1, 2, 3}},    {0x01, {}},           {0x02, {0x12, 0x00}}, {0x03, {0, 0, 0x38, 0}},
        {0x04, {0x08, 0x00}}, {0x05, {8, 0, 0, 1}}, {0x06, {}},           {0xFF, {0xAA}},
    };
    for (const auto &[type, data] : records) {
        for (unsigned error : {0u, 1u, 0x80u, 0xFFu}) {
            const std::string record = ihex_record(0, type, data, error);
            SCOPED_TRACE(record);
            std::array<unsigned char, 256> bytes{};
            ihex_state ihex{};
            EXPECT_EQ(ihex_decode_line(record.c_str(), bytes.data(), &ihex),
                      error == 0 ? static_cast<int32_t>(data.size()) : IHEX_ERROR_CHECKSUM);
        }
    }
}

TEST(Decode, HexValue) {
    // Shared by the calls below, whose order matters: once the flag is set it stays set.
    int32_t error = 0;
    // Eight digits fill all 32 bits, so the result has to be unsigned.
    EXPECT_EQ(hex_value("FFFFFFFF", 8, &error), 0xFFFFFFFFu);
    EXPECT_EQ(hex_value("09afAF", 6, &error), 0x09AFAFu);
    EXPECT_EQ(error, 0);
    // Stops at the first bad digit, NUL included, and never clears the flag.
    EXPECT_EQ(hex_value("1", 2, &error), 0u);
    EXPECT_EQ(error, 1);
    // A good value comes back even though the flag is still 1 from the call before, so a caller
    // must zero the flag itself to learn about one call.
    EXPECT_EQ(hex_value("12", 2, &error), 0x12u);
    EXPECT_EQ(error, 1);
    // Mostly the neighbours of the valid ranges: / and : surround 0 to 9, @ and G surround A to F,
    // ` and g surround a to f. \x80 is negative where char is signed.
    for (const char *bad : {"g", "G", " ", "-", "\x80", "@", "`", ":", "/"}) {
        // A fresh flag for each character, or the first failure would hide a later one that was
        // not reported.
        int32_t flag = 0;
        EXPECT_EQ(hex_value(bad, 1, &flag), 0u) << bad;
        EXPECT_EQ(flag, 1) << bad;
    }
}

}  // namespace
