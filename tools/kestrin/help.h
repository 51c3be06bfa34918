// kestrin --help: the usage, the options, and every line that a conversion
// through kestrin can end with on standard error, with what it means.
#pragma once

void help_print();
