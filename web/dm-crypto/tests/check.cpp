#include "check.h"

#include <cstdlib>
#include <cstring>

namespace dmc::check {

std::vector<Case>& registry() {
  static std::vector<Case> cases;
  return cases;
}

bool& current_failed() {
  static bool failed = false;
  return failed;
}

void fail(const char* file, int line, const std::string& what) {
  std::printf("  %s:%d: %s\n", file, line, what.c_str());
  current_failed() = true;
}

Bytes hex(std::string_view h) {
  auto b = from_hex(h);
  if (!b) {
    std::printf("malformed hex literal %.*s\n", static_cast<int>(h.size()), h.data());
    std::abort();
  }
  return *b;
}

int run_all(int argc, char** argv) {
  const char* filter = argc > 1 ? argv[1] : nullptr;
  int passed = 0, failed = 0;
  for (const Case& c : registry()) {
    if (filter && !std::strstr(c.name, filter)) continue;
    current_failed() = false;
    c.run();
    std::printf("%s %s\n", current_failed() ? "FAIL" : "ok  ", c.name);
    (current_failed() ? failed : passed)++;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace dmc::check

int main(int argc, char** argv) { return dmc::check::run_all(argc, argv); }
