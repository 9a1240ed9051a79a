#pragma once
// The test binary's global operator new counts allocations: on the current thread while
// `counting_here` is set, and on every thread while `counting_everywhere` is set.

#include <atomic>
#include <cstddef>

namespace tuvimo::testing {

struct AllocCounter {
  static thread_local bool counting_here;
  static thread_local std::size_t here;
  static std::atomic<bool> counting_everywhere;
  static std::atomic<std::size_t> everywhere;
};

}  // namespace tuvimo::testing
