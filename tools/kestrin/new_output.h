// The library writes the output as a new file beside it and renames it over
// the output only at the end; after a failure that it sees, it removes the
// new file itself. A signal (on Windows, a console break) that ends kestrin
// in the middle leaves it behind: kestrin removes it then, and ends as the
// signal would have.
#pragma once

// From now on, a signal whose default is to end the process, and that no
// one had ignored or caught, first removes the new file of the conversion of
// out that this process makes.
void new_output_guard(const char *out);

// As new_output_guard, for an output of - into a regular file that was empty
// when kestrin started: a signal empties it again through descriptor fd.
void new_output_guard_standard_output(int fd);
