#include "screen_capture/stage_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

namespace tuvimo::screen_capture {
namespace {

std::FILE* trace_file() {
  static std::FILE* file = [] {
    const char* path = std::getenv("TUVIMO_TEST_CAPTURE_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

}  // namespace

bool stage_trace_on() { return trace_file() != nullptr; }

double stage_trace_now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void trace_stages(std::string_view what, std::uint32_t sequence, std::initializer_list<double> times) {
  std::FILE* file = trace_file();
  if (!file) return;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(file, "%.*s %u", static_cast<int>(what.size()), what.data(), sequence);
  for (double t : times) std::fprintf(file, " %.3f", t);
  std::fputc('\n', file);
  std::fflush(file);
}

}  // namespace tuvimo::screen_capture
