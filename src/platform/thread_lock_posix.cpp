/*
 * Serialises the threads of one process through a single mutex, one unlock per lock.
 */
#include <pthread.h>

#include "platform/platform.h"

namespace {

pthread_mutex_t conversion = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void platform_conversion_lock() {
    pthread_mutex_lock(&conversion);
}

void platform_conversion_unlock() {
    pthread_mutex_unlock(&conversion);
}
