// What kestrin and fbinary share of the command-line habits of GNU tools:
// options anywhere before --, --opt=value and --opt value (getopt_long), a
// usage mistake named in one line with a pointer to --help, and the version
// text.
#pragma once

#include <getopt.h>

// Writes "PROGRAM: " and the printf-style message, then the pointer to
// --help, to standard error and returns the exit status of wrong usage, 2.
int command_line_usage_error(const char *program, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The same for what getopt_long refused just now, with opterr 0 and an
// option string that begins with ':': got is ':' for an option whose
// argument is missing, '?' for an unknown option or an argument given to an
// option that takes none.
int command_line_bad_option(const char *program, char **argv, int got, const struct option *options);

// The version text on standard output: "PROGRAM (Vantorel) VERSION", the
// copyright and the licence.
void command_line_version(const char *program, const char *version);
