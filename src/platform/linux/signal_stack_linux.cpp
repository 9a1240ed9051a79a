#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

#include "platform/signal_stack.h"

namespace tuvimo::platform {
namespace {

constexpr std::size_t kStackBytes = 128 * 1024;  // pages are only backed once the handler runs

struct ThreadSignalStack {
  void* mapping = nullptr;
  std::size_t size = 0;

  ~ThreadSignalStack() {
    if (!mapping) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(mapping, size);
  }
};

thread_local ThreadSignalStack t_stack;

}  // namespace

void ensure_thread_signal_stack() noexcept {
  if (t_stack.mapping) return;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = kStackBytes + page;
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  // A guard page below it: a handler that overruns faults instead of writing into other memory.
  ::mprotect(mapping, page, PROT_NONE);
  stack_t alt{};
  alt.ss_sp = static_cast<char*>(mapping) + page;
  alt.ss_size = kStackBytes;
  if (::sigaltstack(&alt, nullptr) != 0) {
    ::munmap(mapping, size);
    return;
  }
  t_stack.mapping = mapping;
  t_stack.size = size;
}

}  // namespace tuvimo::platform
