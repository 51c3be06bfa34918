// The program's arguments in the form that the C runtime's narrow calls and
// Vantorel.dll take: the system's ANSI code page, each character exactly.
//
// The runtime's own narrow arguments map a character that the code page lacks
// to a look-alike ("best fit"): a fullwidth reverse solidus becomes \, a
// fullwidth letter the ASCII one. A file name that the user did not type
// would be opened. So the arguments are taken again from the wide command
// line, and one that has no exact form is refused.
#pragma once

#ifdef _WIN32
// Replaces *argc and *argv. False, after writing "LEAD N has a character
// that the system's code page lacks" to standard error for the first such
// argument N (counted from 1, after the program's own path), or "LEAD list
// cannot be read (out of memory)".
bool windows_arguments(int *argc, char ***argv, const char *lead);
#else
// Other systems hand over the bytes of the command line unchanged.
inline bool windows_arguments(int *, char ***, const char *) {
    return true;
}
#endif
