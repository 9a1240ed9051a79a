#include "framework/diagnostics/startup_timeline.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tuvimo::framework {
namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// The kernel's record of when this process started, as wall-clock ms (10 ms resolution).
double process_start_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::stoull(field);
  }
  std::ifstream uptime("/proc/uptime");
  double up = 0;
  uptime >> up;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  if (ticks <= 0 || up <= 0) return 0;
  return now_ms() - (up - static_cast<double>(start_ticks) / ticks) * 1000.0;
}

}  // namespace

bool startup_timeline_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("TUVIMO_STARTUP_TIMELINE");
    if (!value || !*value || std::string_view(value) == "0") return false;
    std::fprintf(stderr, "[Startup] process start at %.1f\n", process_start_ms());
    return true;
  }();
  return enabled;
}

void startup_mark(std::string_view step, std::string_view detail) {
  if (!startup_timeline_enabled()) return;
  const double at = now_ms();
  if (detail.empty()) {
    std::fprintf(stderr, "[Startup] %.*s at %.1f\n", static_cast<int>(step.size()), step.data(), at);
  } else {
    std::fprintf(stderr, "[Startup] %.*s at %.1f (%.*s)\n", static_cast<int>(step.size()), step.data(), at,
                 static_cast<int>(detail.size()), detail.data());
  }
  std::fflush(stderr);
}

}  // namespace tuvimo::framework
