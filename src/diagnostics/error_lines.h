// The beginnings of the error lines that readers of standard error rely on
// (kestrin's own line after them, the Python package's exceptions): the
// writers and the readers take them from here. Macros, so that a writer's
// format stays one literal that the compiler checks.
#pragma once

#define ERROR_AT_LINE "ERROR at line "
#define ERROR_AFTER_LINE "ERROR after line "
#define ERROR_CODE ": code = "
#define ERROR_OPEN_INPUT "ERROR: Cannot open input file "
#define ERROR_CREATE_OUTPUT "ERROR: Could not create output file "
#define ERROR_WRITE_OUTPUT "ERROR: Could not write output file "
#define ERROR_FAILED "ERROR: Conversion failed with error "
