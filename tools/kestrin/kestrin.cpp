// kestrin: converts one Intel HEX file into an F-Binary file through the
// library's hexmain32. Its output is exactly the library's; -q and - only
// decide where the library's standard streams lead.
#include <cstring>

#include "common/command_line.h"
#include "common/windows_arguments.h"
#include "convert.h"
#include "failure.h"
#include "help.h"
#include "new_output.h"
#include "process.h"
#include "vantorel_tools_support.h"

#ifndef KESTRIN_VERSION
#error "KESTRIN_VERSION must be defined by the build"
#endif

namespace {

// Compares the whole string, case included, and neither argument may be null. For "-" this means
// that "./-" does not match and stays an ordinary file name.
bool is(const char *arg, const char *name) {
    return std::strcmp(arg, name) == 0;
}

// The name handed to the command_line functions for the version and for errors in the options or
// operands.
const char program[] = "kestrin";
// What getopt_long returns for --version, which has no short letter. It must differ from 'q', 'h',
// '?', ':' and the closing -1, or the switch in main would take the wrong case.
enum { version_option = 1 };
// The null third field makes getopt_long return the fourth one, so --quiet and -q reach the same
// case, as do --help and -h. The row of zeros ends the table: getopt_long searches until it meets
// it, so new options go above it.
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
            help_print();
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
