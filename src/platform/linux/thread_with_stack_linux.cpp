#include <pthread.h>

#include <exception>

#include "platform/signal_stack.h"
#include "platform/thread_with_stack.h"

namespace tuvimo::platform {
namespace {

struct Job {
  const std::function<void()>* work;
  const char* name;
  bool failed = false;
};

void* thread_main(void* raw) {
  auto* job = static_cast<Job*>(raw);
  pthread_setname_np(pthread_self(), job->name);
  ensure_thread_signal_stack();
  try {
    (*job->work)();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

std::expected<void, ThreadFailure> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                                           const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected(ThreadFailure::CannotCreate);
  Job job{&work, name};
  pthread_t thread;
  const bool created = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                       pthread_create(&thread, &attr, thread_main, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return std::unexpected(ThreadFailure::CannotCreate);
  pthread_join(thread, nullptr);
  if (job.failed) return std::unexpected(ThreadFailure::WorkFailed);
  return {};
}

}  // namespace tuvimo::platform
