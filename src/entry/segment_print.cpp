/*
 * Numbers segments with a process-wide counter, so segment_print_restart must run before each
 * conversion for the first to be 0 again.
 */
#include "entry/segment_print.h"

#include "diagnostics/log.h"
#include "kilobytes.h"

namespace {

int32_t segment_number = 0;

}  // namespace

void segment_print_restart() {
    segment_number = 0;
}

int32_t segment_print(const segment *seg, void * /*context*/) {
    const int32_t number = segment_number++;
    log_printf("<Segment> %d: 0x%x, 0x%x (%d kB)\n", number, seg->address, seg->length,
               kilobytes(seg->length));
    return 0;
}
