// What kestrin and fbinary take from inside the library, beyond hexmain32 of
// vantorel.h: the one internal header the programs include, so that the
// library's layers have these two clients and no others. Not installed, and
// no part of the library's interface; each header below keeps its contract.
//
//   The F-Binary format: the head, its constants and packing, and the top
//       of the address space.
//       fbinary: reading, list, check and to-ihex.
//   The result codes and their reasons in words.
//       kestrin: its own line after a failure and --help; fbinary: a HEX file.
//   The platform's files: the log's path, file identity, locks, streams.
//       kestrin: -q, - and its output buffer; fbinary: which file a log, the
//       input and the output name, and one conversion at a time.
//   The replacement of an output whole.
//       fbinary to-ihex's output; kestrin: the names of the new file, which
//       it removes at a signal.
//   The converter's loop, ihex_read, with the segment it hands over.
//       fbinary: a HEX file read as the converter reads it.
//   The grammar of the diagnostic log's lines, by which the library writes
//       them. fbinary --log: the lines read back.
//   The beginnings of the error lines. kestrin: which failure its own line
//       explains.
#pragma once

#include "address_space.h"
#include "diagnostics/error_lines.h"
#include "diagnostics/log_lines.h"
#include "fbinary/fbinary_format.h"
#include "ihex/assemble/ihex_read.h"
#include "platform/platform.h"
#include "platform/replacement.h"
#include "result_codes.h"
#ifdef _WIN32
// The Windows rule of a path and of a file's identity.
#include "platform/files_windows.h"
#endif
