#include "host/stack.h"

#include <pthread.h>

namespace host {
namespace {

void* call(void* body) {
  reinterpret_cast<void (*)()>(body)();
  return nullptr;
}

}  // namespace

void run_with_stack(std::size_t bytes, void (*body)()) {
  // The body runs alone on a thread of its own while the caller waits for
  // it, so the program stays single-threaded in effect.
  pthread_attr_t attr;
  pthread_t worker;
  bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, bytes) == 0 &&
                 pthread_create(&worker, &attr, call, reinterpret_cast<void*>(body)) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    body();
    return;
  }
  pthread_join(worker, nullptr);
}

}  // namespace host
