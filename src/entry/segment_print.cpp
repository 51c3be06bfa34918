/*
 * Logs each segment under a running number, taking nothing from the context.
 */
#include "entry/segment_print.h"

#include "diagnostics/conversion_text.h"

namespace {

// Outlives a conversion, so without segment_print_restart the next one would continue the
// numbering.
int32_t segment_number = 0;

}  // namespace

void segment_print_restart() {
    segment_number = 0;
}

int32_t segment_print(const segment *seg, void * /*context*/) {
    text_segment_printed(segment_number++, seg);
    return 0;
}
