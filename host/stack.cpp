#include "host/stack.h"

#include <csignal>
#include <pthread.h>

#include "host/run_time_error.h"

namespace host {
namespace {

void* call(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

void run_with_stack(std::size_t bytes, const std::function<void()>& body) {
  // The body runs on a thread of its own while the caller waits for it, so
  // the program's work stays on one thread.
  pthread_attr_t attr;
  pthread_t worker;
  int err = pthread_attr_init(&attr);
  if (err == 0) {
    err = pthread_attr_setstacksize(&attr, bytes);
    if (err == 0) err = pthread_create(&worker, &attr, call, const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attr);
  }
  // The ordinary stack is no stand-in: a deep walk would overflow it.
  if (err != 0) run_time_error(err, "reserving the program's stack");
  // The caller only waits: every signal goes to the body's thread, whose
  // handlers then act while nothing else of the program runs.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  pthread_join(worker, nullptr);
}

}  // namespace host
