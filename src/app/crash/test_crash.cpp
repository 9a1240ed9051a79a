#include "app/crash/test_crash.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/crash/internal_error.h"

namespace tuvimo::app::crash {

#ifdef TUVIMO_TEST_BUILD
namespace {

volatile bool g_stop_recursion = false;

void write_through_null() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_stop_recursion) return frame[0];
  return recurse(depth + 1) + frame[0];
}

[[gnu::noinline]] void fail_internal_check() { throw InternalError("test crash requested: terminate"); }

// Nothing may leave a noexcept function: the escaping error ends the process through terminate.
void throw_out_of_noexcept() noexcept { fail_internal_check(); }

}  // namespace

void arm_test_crash(framework::Runtime& runtime) {
  const char* value = std::getenv("TUVIMO_TEST_CRASH");
  if (!value || !*value) return;
  const std::string_view kind(value);
  if (kind != "segv" && kind != "stack" && kind != "pool-stack" && kind != "abort" && kind != "terminate") {
    std::fprintf(stderr, "[App] unknown TUVIMO_TEST_CRASH value: %s\n", value);
    return;
  }
  std::printf("[App] test crash armed: %s\n", value);
  std::fflush(stdout);
  if (kind == "pool-stack") {
    runtime.spawn([] { std::printf("%d\n", recurse(0)); });
    return;
  }
  runtime.post_to_main([kind] {
    if (kind == "segv") write_through_null();
    if (kind == "stack") std::printf("%d\n", recurse(0));
    if (kind == "abort") std::abort();
    if (kind == "terminate") throw_out_of_noexcept();
  });
}
#else
void arm_test_crash(framework::Runtime&) {}
#endif

}  // namespace tuvimo::app::crash
