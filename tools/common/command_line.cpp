#include "command_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int command_line_usage_error(const char *program, const char *format, ...) {
    std::fprintf(stderr, "%s: ", program);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", program);
    return 2;
}

int command_line_bad_option(const char *program, char **argv, int got, const struct option *options) {
    // getopt_long has moved past the argument it refused, unless that is a
    // short option inside a group; optopt is the short option, the value of a
    // long option whose argument is wrong, or 0 for an unknown long option.
    bool long_option = optopt == 0;
    for (const struct option *o = options; o->name != nullptr; ++o) long_option = long_option || o->val == optopt;
    const char *arg = argv[optind - 1];
    if ((long_option || got == ':') && std::strncmp(arg, "--", 2) == 0) {
        const int name = static_cast<int>(std::strcspn(arg, "="));
        // A known option refused with an argument after '=' takes none (which
        // some runtimes report as ':' too); a missing argument has no '='.
        if (optopt == 0 && got != ':') return command_line_usage_error(program, "unrecognized option '%s'", arg);
        if (arg[name] == '=')
            return command_line_usage_error(program, "option '%.*s' doesn't allow an argument", name, arg);
        return command_line_usage_error(program, "option '%.*s' requires an argument", name, arg);
    }
    return command_line_usage_error(
        program, got == ':' ? "option requires an argument -- '%c'" : "invalid option -- '%c'", optopt);
}

void command_line_version(const char *program, const char *version) {
    std::printf(
        "%s (Vantorel) %s\n"
        "Copyright (c) 2026 the Vantorel authors\n"
        "License MIT: the file LICENSE that comes with it.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n",
        program, version);
}
