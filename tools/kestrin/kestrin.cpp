// kestrin: converts one Intel HEX file into an F-Binary file through the
// library's hexmain32. Its output is exactly the library's; -q and - only
// decide where the library's standard streams lead.
#include <cstdio>
#include <cstring>

#include "common/command_line.h"
#include "common/windows_arguments.h"
#include "convert.h"
#include "failure.h"
#include "new_output.h"
#include "process.h"
#include "vantorel_tools_support.h"

#ifndef KESTRIN_VERSION
#error "KESTRIN_VERSION must be defined by the build"
#endif

namespace {

const char usage[] =
    "Usage: kestrin [-q] [--] <INPUT HEXFILE> <OUTPUT FILE>\n"
    "       kestrin -h | --help | --version\n";

const char description[] =
    "\n"
    "Converts the Intel HEX file INPUT HEXFILE into the F-Binary file OUTPUT FILE:\n"
    "one segment per run of consecutive addresses, each a 12-byte little-endian\n"
    "head (the word 1, the start address, the length rounded up to even) followed\n"
    "by the data and, for an odd length, a 0xFF pad byte. Progress goes to standard\n"
    "output, errors to standard error, and a diagnostic log to " PLATFORM_LOG_PATH "\n"
    "when the directory log exists. Exit status 0 on success, 1 on any failure, 2\n"
    "on wrong usage.\n"
    "\n"
    "OUTPUT FILE is replaced whole, or not at all: the image is written to a new\n"
    "hidden file beside it (.NAME.PID.tmp) and renamed over it only once complete,\n"
    "so a failure, or a signal that ends kestrin (Ctrl-C, Ctrl-Break on Windows),\n"
    "leaves OUTPUT FILE as it was: missing, or the older file. The new file takes\n"
    "the older one's permissions. A symbolic link stays a link, and the file it\n"
    "leads to is replaced; other hard links keep the older bytes. A device, a\n"
    "FIFO and standard output are written in place, as is a file in a directory\n"
    "where no new file can be made, which a failure leaves empty.\n"
    "\n"
    "  -q, --quiet  no progress lines; errors, exit status, log and output stay\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "  --           the end of the options, for a file whose name begins with -\n"
    "Options may stand anywhere before --, also after the files.\n"
    "\n"
    "A - as INPUT HEXFILE reads standard input. A - as OUTPUT FILE writes the\n"
    "F-Binary bytes to standard output, which then carries nothing else: no\n"
    "progress lines. A file named - is ./-. Not on Windows.\n"
    "\n"
    "An OUTPUT FILE that is a FIFO is written as cat > FIFO writes it: kestrin\n"
    "waits for a reader, and a reader that goes away ends it with error -1.\n"
    "Conversions that share the log directory take turns: each waits until the\n"
    "one before has finished with the log.\n"
    "\n"
    "Errors, on standard error (IN and OUT are the paths as given, N a line):\n"
    "\n"
    "ERROR: Cannot open input file IN\n"
    "    The input is missing or unreadable: a mistyped name, another current\n"
    "    directory, no permission; on Windows also a directory. For -: standard\n"
    "    input is a socket, which has no name to open (/dev/stdin).\n"
    "ERROR: Could not create output file OUT\n"
    "    The output cannot be created: its directory is missing, it is a\n"
    "    directory, or there is no permission to write there. For -: standard\n"
    "    output is a socket (/dev/stdout).\n"
    "ERROR: Output file OUT is the input file\n"
    "    OUT is the input, by the same or another path or a link: the arguments\n"
    "    swapped or one name given twice. The input is left as it was.\n"
    "ERROR: Output file OUT is the standard output\n"
    "ERROR: Output file OUT is the standard error\n"
    "    OUT is the file or pipe that standard output (or error) goes to, such as\n"
    "    /dev/stdout or the file of > OUT: progress (or error) lines would be\n"
    "    mixed into it. Give - to write to standard output. An output of - with\n"
    "    2>&1 gets the second message.\n"
    "ERROR: Log file " PLATFORM_LOG_PATH " is not a regular file\n"
    "    A symbolic link (on Windows a reparse point), a hard link, a FIFO, a\n"
    "    device or a socket stands at the log's path, or the folder log is a\n"
    "    link, as a link can arrive with a cloned tree: the log is never written\n"
    "    through it. Refused before the input or output is opened; nothing is\n"
    "    written.\n"
    "ERROR: Log file " PLATFORM_LOG_PATH " is the input file\n"
    "ERROR: Log file " PLATFORM_LOG_PATH " is the output file\n"
    "    The log is a hard link to the input or output, or one of them was\n"
    "    named as the log. Refused before anything is emptied.\n"
    "ERROR: Standard output is a file that is not empty; - needs an empty one\n"
    "    - writes into a pipe, a device or an empty file (> FILE), never after\n"
    "    data already there (>> FILE, or a second command under one redirection).\n"
    "ERROR: Standard output is closed; - has nowhere to write\n"
    "    - was given with standard output closed (>&-), where the bytes would be\n"
    "    lost.\n"
    "ERROR: Standard input is a file already read in part; - needs one at its start\n"
    "    - reads the file from its start again, so a file that an earlier command\n"
    "    read from under the same redirection is refused ({ head; kestrin - OUT; }).\n"
    "ERROR at line N: code = C, then ERROR: Conversion failed with error C\n"
    "    Line N is no valid record. C is the reason:\n"
    "    -1  it does not begin with ':': a blank line, text that is not HEX, a\n"
    "        binary file passed as HEX, or the rest of a line longer than 1023\n"
    "        characters (CR-only line ends make a file one long line; see -15)\n"
    "    -2  it is shorter than its byte count needs: a truncated download or\n"
    "        copy, a line cut short, a NUL inside the record\n"
    "    -3  a character that is not a hex digit in the count, address, type or\n"
    "        data: a hand-edited line or a damaged file\n"
    "    -4  a character that is not a hex digit in the checksum: as -3, or the\n"
    "        last line of a truncated file\n"
    "    -9  the checksum does not match the bytes: a hand-edited line whose\n"
    "        checksum was not recomputed, or bytes damaged in transfer\n"
    "ERROR at line N: the input cannot be read (then code -10)\n"
    "    A read error: the input is a directory (Linux), or a disk failed.\n"
    "ERROR at line N: data runs past address 0xffffffff (then code -11)\n"
    "    Data placed beyond the 4 GiB address space: a wrong extended address\n"
    "    record (02 or 04), from a hand edit or two files merged by hand.\n"
    "ERROR at line N: more than 2147483647 data bytes (then code -12)\n"
    "ERROR after line 2147483647: more than 2147483647 lines (then code -13)\n"
    "    More than a converter can count: no firmware image, or a file joined\n"
    "    to itself many times.\n"
    "ERROR at line N: the line begins with NUL, but text follows it (then -14)\n"
    "    A binary file (ELF, raw image) passed as HEX, or records after NUL\n"
    "    padding. NULs, blanks and line ends alone after the records are fine.\n"
    "ERROR at line N: a record follows a carriage return in the line\n"
    "    (CR-only line ends?), then code -15. The file's lines end in CR alone\n"
    "    (an old Mac editor), so several records stand in one line and all but\n"
    "    the first would be lost.\n"
    "ERROR at line N: a start code ':' follows the checksum in the line\n"
    "    (records joined on one line?), then code -16. Records joined with\n"
    "    nothing, a blank or a tab between them, or a file without line ends:\n"
    "    all but the first record of the line would be lost. A ':' in a comment\n"
    "    after the checksum is refused alike; other text there is ignored.\n"
    "ERROR at line N: the text ends at a 0x1A byte, but text follows it\n"
    "    (then code -17) Windows: a 0x1A byte (Ctrl-Z) ends a text there, and\n"
    "    the records after it would be lost. After the end-of-file record, or at\n"
    "    the very end, a 0x1A byte is fine.\n"
    "ERROR: Conversion failed with error -1, with no line before it\n"
    "    A segment could not be written: a full disk or device, a file-size\n"
    "    limit, or a reader of - that went away.\n"
    "ERROR: Could not write output file OUT\n"
    "    The output could not be completed when it was closed: as above.\n"
    "ERROR: Could not replace output file OUT\n"
    "    The image was written, but could not take the older file's place: on\n"
    "    Windows another program holds OUT open. OUT is left as it was.\n"
    "ERROR at line N: more than 1073741824 bytes in one segment\n"
    "segment buf malloc\n"
    "    One run of consecutive addresses holds more than 1 GiB, which is not\n"
    "    kept in memory; alone, the second line means memory ran out.\n"
    "ERROR: Cannot load Vantorel.dll (Windows error N)\n"
    "    Windows: no Vantorel.dll beside kestrin.exe (126), or one built for\n"
    "    another processor (193).\n"
    "ERROR: Vantorel.dll has no function _hexmain32@8 (Windows error N)\n"
    "    Windows: the Vantorel.dll beside kestrin.exe is another DLL.\n"
    "ERROR: - (standard input or output) is not supported on Windows; name a file\n"
    "    Windows: the library opens files by name, and a pipe has none.\n"
    "ERROR: Argument N has a character that the system's code page lacks\n"
    "    Windows: a fullwidth letter, a look-alike of \\ or /, a letter of another\n"
    "    script. It is not replaced by a similar one, which would name another\n"
    "    file; exit status 2. Rename the file, or use a code page that has the\n"
    "    character. Without the memory to read the arguments:\n"
    "    ERROR: Argument list cannot be read (out of memory).\n";

// After the errors: kestrin's own line, its reasons read from the library's
// table of codes, so that the help cannot drift from the line.
const char own_line[] =
    "\n"
    "After the library's lines of a failure, kestrin adds one line of its own:\n"
    "\n"
    "kestrin: IN:N: REASON\n"
    "    The record or input fault at line N in words; REASON for each code C:\n";

const char own_line_files[] =
    "kestrin: IN: REASON, kestrin: OUT: REASON\n"
    "    Why IN cannot be opened or OUT created, as the system words it (No such\n"
    "    file or directory, Permission denied, Is a directory); for an output\n"
    "    that could not be written (error -1 with no line before it, or Could\n"
    "    not write output file), write failed, or No space left on device where\n"
    "    kestrin can be sure of it. Other refusals and warnings get no line.\n"
    "\n";

const char warnings[] =
    "Warnings, on standard error after a conversion that succeeded (exit 0):\n"
    "\n"
    "WARNING: Input file IN has no end-of-file record; it may be cut short\n"
    "    Reading ended without the record :00000001FF: a download or copy cut\n"
    "    at a line end, a file still being written, an empty file.\n"
    "WARNING: Input file IN goes on after the end-of-file record at line N; the\n"
    "rest is not converted\n"
    "    Text other than blanks, NULs, line ends and 0x1A bytes follows that\n"
    "    record: two files joined (cat a.hex b.hex), of which only the first is\n"
    "    converted. Not looked for in a pipe or a terminal, which may not end.\n"
    "\n"
    "kestrin: WHAT, then Try 'kestrin --help' for more information. (exit 2)\n"
    "    Wrong usage: an unknown option, an option given an argument, a missing\n"
    "    or an extra file operand.\n";

bool is(const char *arg, const char *name) {
    return std::strcmp(arg, name) == 0;
}

void print_help() {
    std::fputs(usage, stdout);
    std::fputs(description, stdout);
    std::fputs(own_line, stdout);
    for (int32_t code = -1; code >= IHEX_ERROR_EOF_CHAR; --code)
        if (const char *reason = ihex_error_reason(code)) std::printf("    %-3d %s\n", static_cast<int>(code), reason);
    std::fputs(own_line_files, stdout);
    std::fputs(warnings, stdout);
}

const char program[] = "kestrin";
enum { version_option = 1 };
const option options[] = {{"quiet", no_argument, nullptr, 'q'},
                          {"help", no_argument, nullptr, 'h'},
                          {"version", no_argument, nullptr, version_option},
                          {nullptr, 0, nullptr, 0}};

}  // namespace

int main(int argc, char **argv) {
    if (!process_prepare()) return 1;
    if (!windows_arguments(&argc, &argv, "ERROR: Argument")) return 2;
    bool quiet = false;
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, ":qh", options, nullptr)) != -1;) {
        switch (got) {
        case 'q':
            quiet = true;
            break;
        case 'h':
            print_help();
            return 0;
        case version_option:
            command_line_version(program, KESTRIN_VERSION);
            return 0;
        default:
            return command_line_bad_option(program, argv, got, options);
        }
    }
    const int first = optind;
    if (argc - first == 0) return command_line_usage_error(program, "missing input file operand");
    if (argc - first == 1) return command_line_usage_error(program, "missing output file operand");
    if (argc - first > 2) return command_line_usage_error(program, "extra operand '%s'", argv[first + 2]);
    const char *in = argv[first];
    const char *out = argv[first + 1];
    const char *const in_given = in;
    const char *const out_given = out;

    if (is(in, "-") && (in = process_standard_input()) == nullptr) return 1;
    const bool to_standard_output = is(out, "-");
    if (to_standard_output) {
        if ((out = process_standard_output()) == nullptr) return 1;
    } else if (quiet && !platform_names_file(out, stdout)) {
        // An output that is standard output's own file or pipe keeps it, so
        // that the library refuses it as it does without -q.
        if (!process_silence_progress()) return 1;
    }
    process_buffer_output();
    if (!to_standard_output) new_output_guard(out);
    else if (process_standard_output_file() >= 0) new_output_guard_standard_output(process_standard_output_file());
    process_explain_failure(in_given, in, out_given, out);
    const int status = convert(in, out);
    failure_converted();
    if (to_standard_output) process_standard_output_written();
    return status;
}
