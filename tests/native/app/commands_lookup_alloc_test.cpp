// Finding a command must not allocate: a counting global operator new watches this thread while
// the look-ups run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string_view>

#include "alloc_counter.h"
#include "app/commands/dispatcher.h"

namespace tuvimo::testing {
thread_local bool AllocCounter::counting_here = false;
thread_local std::size_t AllocCounter::here = 0;
std::atomic<bool> AllocCounter::counting_everywhere{false};
std::atomic<std::size_t> AllocCounter::everywhere{0};
}  // namespace tuvimo::testing

namespace {
using Counter = tuvimo::testing::AllocCounter;

void count_one() {
  if (Counter::counting_here) ++Counter::here;
  if (Counter::counting_everywhere.load(std::memory_order_relaxed)) {
    Counter::everywhere.fetch_add(1, std::memory_order_relaxed);
  }
}

void* counted_alloc(std::size_t size) {
  count_one();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  count_one();
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  count_one();
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tuvimo::app::commands {
namespace {

TEST(CommandLookup, AllocatesNothing) {
  constexpr std::string_view names[] = {
      "hide_toasts", "spell_add_word", "start_loopback_include_capture_pid", "media_cache_set", "read_media_file",
      "hide_toasts ", "Hide_toasts", "hide_toastss", "", "x", "a_name_far_longer_than_any_command_there_is"};
  int found = 0;
  Counter::here = 0;
  Counter::counting_here = true;
  for (std::string_view name : names) found += find_command(name) != nullptr;
  Counter::counting_here = false;
  EXPECT_EQ(Counter::here, 0u);
  EXPECT_EQ(found, 5);

  // The counter itself works (a direct call, which the compiler may not elide).
  static void* volatile sink;
  Counter::counting_here = true;
  sink = ::operator new(8);
  Counter::counting_here = false;
  ::operator delete(sink);
  EXPECT_EQ(Counter::here, 1u);
}

}  // namespace
}  // namespace tuvimo::app::commands
