#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tuvimo::platform {

std::uint32_t usable_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::uint32_t>(n);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::uint32_t>(online) : 1;
}

void lower_current_thread_priority() {
  // On Linux a nice value set on a thread id applies to that thread only. Below normal is one level
  // for the whole process: the main thread's nice plus a step, never a step below the calling
  // thread's own (a pool thread started from the capture thread inherits its level and stays at it).
  constexpr int kBelowNormal = 5;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) return;
  errno = 0;
  const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (normal == -1 && errno != 0) return;
  const int below = std::min(normal + kBelowNormal, 19);
  if (current < below) (void)setpriority(PRIO_PROCESS, tid, below);
}

void name_current_thread(std::string_view name) {
  std::string text(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), text.c_str());
}

}  // namespace tuvimo::platform
