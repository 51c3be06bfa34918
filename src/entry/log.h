// The diagnostic log: a file under the current directory, each message also
// handed to an attached debugger.
#pragma once

// Opens (empties) the log file. Without the log directory there is no file
// and messages reach the debugger alone.
void log_open();

// printf-style; a message is cut to 255 characters.
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

void log_close();
