// Finding a command must not allocate: a counting global operator new watches this thread while
// the look-ups run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string_view>

#include "app/commands/dispatcher.h"

namespace {
thread_local bool g_counting = false;
thread_local std::size_t g_allocations = 0;

void* counted_alloc(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting) ++g_allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting) ++g_allocations;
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
  g_allocations = 0;
  g_counting = true;
  for (std::string_view name : names) found += find_command(name) != nullptr;
  g_counting = false;
  EXPECT_EQ(g_allocations, 0u);
  EXPECT_EQ(found, 5);

  // The counter itself works (a direct call, which the compiler may not elide).
  static void* volatile sink;
  g_counting = true;
  sink = ::operator new(8);
  g_counting = false;
  ::operator delete(sink);
  EXPECT_EQ(g_allocations, 1u);
}

}  // namespace
}  // namespace tuvimo::app::commands
