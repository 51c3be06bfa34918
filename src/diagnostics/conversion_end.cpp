#include "diagnostics/conversion_end.h"

#include <cstdlib>

#include "diagnostics/log.h"
#include "platform/platform.h"
#include "platform/replacement.h"

void conversion_end_failed() {
    replacement_discard_open();
    log_close();
    platform_conversion_unlock();
    std::exit(1);
}
