#include "app/crash/crash_environment.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

#include "app/crash/report_text.h"
#include "platform/system_version.h"

namespace tuvimo::app::crash {
namespace {

std::mutex g_settings_mutex;
CrashReportSettings g_settings;

char g_unnamed[17] = {};
std::atomic<bool> g_unnamed_known{false};

std::string_view trim_line_break(const char* text) noexcept {
  std::string_view name(text);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.remove_suffix(1);
  return name;
}

}  // namespace

CrashReportSettings crash_report_settings() {
  std::lock_guard lock(g_settings_mutex);
  return g_settings;
}

void set_crash_report_settings(CrashReportSettings settings) {
  std::lock_guard lock(g_settings_mutex);
  g_settings = std::move(settings);
}

std::optional<std::filesystem::path> configured_crash_report_folder() {
  std::lock_guard lock(g_settings_mutex);
  return g_settings.folder;
}

std::string_view build_arch() noexcept {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

std::uint64_t seconds_since_epoch() noexcept {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec);
}

void remember_unnamed_thread_name() noexcept {
  if (g_unnamed_known.load()) return;
  // The first thread's name: what the kernel gave the process at start, and what every thread
  // inherits unless it is named.
  char path[64];
  TextBuffer out(path, sizeof path - 1);
  out.append("/proc/self/task/");
  out.append_decimal(static_cast<std::uint64_t>(::getpid()));
  out.append("/comm");
  path[out.size()] = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char name[17] = {};
  ssize_t got = ::read(fd, name, 16);
  ::close(fd);
  if (got <= 0) return;
  std::string_view text = trim_line_break(name);
  std::memcpy(g_unnamed, text.data(), text.size());
  g_unnamed[text.size()] = '\0';
  g_unnamed_known.store(true);
}

std::optional<std::string_view> current_thread_name(ThreadNameBuffer& buffer) noexcept {
  if (::syscall(SYS_gettid) == ::getpid()) return std::string_view("main");
  std::memset(buffer, 0, sizeof buffer);
  if (::prctl(PR_GET_NAME, buffer, 0, 0, 0) != 0) return std::nullopt;
  std::string_view name = trim_line_break(buffer);
  if (name.empty()) return std::nullopt;
  if (g_unnamed_known.load() && name == std::string_view(g_unnamed)) return std::nullopt;
  return name;
}

CrashReport collect_crash_environment(std::string_view kind, std::string_view message) {
  remember_unnamed_thread_name();
  CrashReport report;
  report.kind = kind;
  report.message = message;
  ThreadNameBuffer name;
  if (auto thread = current_thread_name(name)) report.thread = std::string(*thread);
  report.app_version = crash_report_settings().app_version;
  report.os = platform::describe_system(platform::system_version());
  report.arch = build_arch();
  report.at = seconds_since_epoch();
  return report;
}

}  // namespace tuvimo::app::crash
