#include <pthread.h>

#include "platform/platform.h"

namespace {

pthread_mutex_t conversion = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t fork_handler_once = PTHREAD_ONCE_INIT;
void (*forget_in_child)() = nullptr;

// A child forked while another thread converts has a copy of the lock as
// that thread held it, and of its open files, but not the thread: the lock
// is made anew, and the parent's conversion forgotten.
extern "C" void fork_child() {
    pthread_mutex_init(&conversion, nullptr);
    if (forget_in_child != nullptr) forget_in_child();
}

extern "C" void register_fork_handler() {
    pthread_atfork(nullptr, nullptr, fork_child);
}

}  // namespace

void platform_conversion_lock(void (*forget)()) {
    pthread_once(&fork_handler_once, register_fork_handler);
    pthread_mutex_lock(&conversion);
    forget_in_child = forget;
}

void platform_conversion_unlock() {
    pthread_mutex_unlock(&conversion);
}
