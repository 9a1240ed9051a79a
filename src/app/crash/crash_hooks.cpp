#include "app/crash/crash_hooks.h"

#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "app/crash/crash_environment.h"
#include "app/crash/internal_error.h"
#include "app/crash/report_text.h"
#include "app/crash/report_writer.h"
#include "app/crash/test_crash.h"
#include "context/app_context.h"
#include "framework/services/data_folder.h"
#include "platform/system_version.h"

namespace tuvimo::app::crash {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackBytes = 256 * 1024;  // the unwinder needs some room
constexpr std::size_t kMaxMessageBytes = 8 * 1024;
constexpr std::size_t kMaxLocationBytes = 2 * 1024;
constexpr int kMaxFrames = 128;
constexpr int kWriterWaitSteps = 300;  // 10 ms each: how long a second failing thread waits

// A loaded object of the process, as read at installation: the handlers name frames by it, since
// asking the dynamic loader from a handler can take its lock.
struct Module {
  std::uintptr_t start = 0, end = 0;  // from its first to the end of its last loaded segment
  std::uintptr_t bias = 0;            // what its addresses are offset from (for addr2line)
  const char* name = "";
};
constexpr int kMaxModules = 1024;

// Everything the handlers read, prepared at installation. The handlers never allocate.
struct Prepared {
  char folder[PATH_MAX] = {};
  char app_version[256] = {};
  char os[512] = {};
  Module modules[kMaxModules];
  int module_count = 0;
  char module_names[256 * 1024] = {};
  std::size_t module_names_used = 0;
  // The C++ runtime and the unwinder: their frames on top of a terminate are the failure's
  // reporting, not the failing code.
  const Module* runtime_modules[2] = {};
  std::terminate_handler previous_terminate = nullptr;
};

Prepared g_prepared;
std::atomic<bool> g_installed{false};
// 0: no report yet; 1: a thread is writing one; 2: written. One report per process: the
// terminate handler's abort() must not add a second one for its SIGABRT.
std::atomic<int> g_report_state{0};

alignas(16) char g_alt_stack[kAltStackBytes];
char g_scratch[6 * (kMaxMessageBytes + kMaxLocationBytes + kMaxBacktraceBytes + 1024) + 4096];
char g_message[kMaxMessageBytes + 128];
char g_location[kMaxLocationBytes + 64];
char g_backtrace[kMaxBacktraceBytes + 4096];
void* g_frames[kMaxFrames];

template <std::size_t N>
void copy_text(char (&into)[N], std::string_view text) {
  std::size_t n = utf8_prefix_length(text, N - 1);
  std::memcpy(into, text.data(), n);
  into[n] = '\0';
}

const void* program_counter(void* context) noexcept {
  if (!context) return nullptr;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return nullptr;
#endif
}

const Module* module_of(const void* address) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (int i = 0; i < g_prepared.module_count; ++i) {
    const Module& m = g_prepared.modules[i];
    if (at >= m.start && at < m.end) return &m;
  }
  return nullptr;
}

bool in_runtime(const void* frame) noexcept {
  const Module* m = module_of(frame);
  return m && (m == g_prepared.runtime_modules[0] || m == g_prepared.runtime_modules[1]);
}

// The stack as numbered lines of raw return addresses with their object and offset
// ("3: /usr/lib/libfoo.so(+0x1a2b) [0x7f…]"), from the failing code on: the frame at
// `failing_pc` when it is found; else, with `skip_runtime`, the first frame below the C++
// runtime's frames that the terminate went through, or after the first `skip` frames (the
// handler's own). Cut to 6000 bytes. Takes no lock: symbol names are left to the reader.
std::optional<std::string_view> capture_backtrace(const void* failing_pc, int skip, bool skip_runtime) noexcept {
  int count = ::backtrace(g_frames, kMaxFrames);
  if (count <= 0) return std::nullopt;
  int start = skip < count ? skip : 0;
  if (failing_pc) {
    for (int i = 0; i < count; ++i) {
      if (g_frames[i] == failing_pc) {
        start = i;
        break;
      }
    }
  }
  if (skip_runtime) {
    // Our own handler's frames (a few at most), then the runtime's block of frames.
    int i = 0;
    while (i < count && i < 4 && !in_runtime(g_frames[i])) ++i;
    if (i < count && in_runtime(g_frames[i])) {
      while (i < count && in_runtime(g_frames[i])) ++i;
      if (i < count) start = i;
    }
  }
  TextBuffer out(g_backtrace, sizeof g_backtrace);
  for (int i = start; i < count && out.size() <= kMaxBacktraceBytes; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(g_frames[i]);
    out.append_decimal(static_cast<std::uint64_t>(i - start));
    out.append(": ");
    if (const Module* m = module_of(g_frames[i])) {
      out.append_valid_utf8(m->name);
      out.append("(+0x");
      out.append_hex(address - m->bias);
      out.append(") ");
    } else {
      out.append("?? ");
    }
    out.append("[0x");
    out.append_hex(address);
    out.append("]\n");
  }
  std::string_view text = out.view();
  return text.substr(0, utf8_prefix_length(text, kMaxBacktraceBytes));
}

void write_report(std::string_view kind, std::string_view message, std::optional<std::string_view> location,
                  std::optional<std::string_view> backtrace) noexcept {
  ThreadNameBuffer name;
  ReportView report{kind,
                    message,
                    location,
                    current_thread_name(name),
                    backtrace,
                    g_prepared.app_version,
                    g_prepared.os,
                    build_arch(),
                    seconds_since_epoch()};
  TextBuffer scratch(g_scratch, sizeof g_scratch);
  write_report_file(g_prepared.folder, report, scratch);
}

void write_signal_report(int signal, const siginfo_t* info, void* context) noexcept {
  TextBuffer message(g_message, sizeof g_message);
  message.append("unhandled signal ");
  message.append(signal_name(signal));
  // The address the faulting access went to, when the kernel raised the signal for one.
  if ((signal == SIGSEGV || signal == SIGBUS) && info && info->si_code > 0) {
    message.append(" (fault address 0x");
    message.append_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    message.append(')');
  }
  const void* pc = program_counter(context);
  std::optional<std::string_view> location;
  TextBuffer where(g_location, sizeof g_location);
  if (pc) {
    where.append("address 0x");
    where.append_hex(reinterpret_cast<std::uintptr_t>(pc));
    location = where.view();
  }
  write_report(kKindException, message.view(), location, capture_backtrace(pc, 0, false));
}

void wait_for_other_writer() noexcept {
  for (int i = 0; i < kWriterWaitSteps && g_report_state.load() == 1; ++i) {
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  int expected = 0;
  if (g_report_state.compare_exchange_strong(expected, 1)) {
    write_signal_report(signal, info, context);
    g_report_state.store(2);
  } else if (expected == 1) {
    // Another thread is writing the report: dying now would cut its file short.
    wait_for_other_writer();
  }
  // End as the signal would have ended the process without us. The signal stays blocked until
  // the handler returns, so the raised one is delivered then, with the default action.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  errno = saved_errno;
  ::raise(signal);
}

void write_terminate_report() noexcept {
  std::string_view message = "panic";
  std::optional<std::string_view> location;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const InternalError& error) {
      copy_text(g_message, error.what());
      message = g_message;
      TextBuffer where(g_location, sizeof g_location);
      const std::source_location& at = error.where();
      where.append_valid_utf8(std::string_view(at.file_name()).substr(0, kMaxLocationBytes - 32));
      where.append(':');
      where.append_decimal(at.line());
      where.append(':');
      where.append_decimal(at.column());
      location = where.view();
    } catch (const std::exception& error) {
      copy_text(g_message, error.what());
      message = g_message;
    } catch (const std::string& text) {
      copy_text(g_message, text);
      message = g_message;
    } catch (const char* text) {
      if (text) {
        copy_text(g_message, text);
        message = g_message;
      }
    } catch (...) {
      // Neither kind of text: the report says "panic".
    }
  }
  // Skipped: capture_backtrace and this function (when they are frames of their own).
  write_report(kKindPanic, message, location, capture_backtrace(nullptr, 2, true));
}

[[noreturn]] void on_terminate() noexcept {
  int expected = 0;
  if (g_report_state.compare_exchange_strong(expected, 1)) {
    write_terminate_report();
    g_report_state.store(2);
  }
  // The usual reporting of the failure follows ("terminate called after throwing …", abort()).
  if (std::terminate_handler previous = g_prepared.previous_terminate) previous();
  std::abort();
}

const char* keep_module_name(std::string_view name) {
  const std::size_t room = sizeof g_prepared.module_names - g_prepared.module_names_used;
  if (name.size() + 1 > room) return "";
  char* kept = g_prepared.module_names + g_prepared.module_names_used;
  std::memcpy(kept, name.data(), name.size());
  kept[name.size()] = '\0';
  g_prepared.module_names_used += name.size() + 1;
  return kept;
}

int remember_module(dl_phdr_info* info, std::size_t, void*) {
  if (g_prepared.module_count >= kMaxModules) return 1;
  Module m;
  m.bias = info->dlpi_addr;
  bool loaded = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t to = from + segment.p_memsz;
    m.start = loaded ? std::min(m.start, from) : from;
    m.end = loaded ? std::max(m.end, to) : to;
    loaded = true;
  }
  if (!loaded) return 0;
  std::string_view name = info->dlpi_name ? info->dlpi_name : "";
  char exe[PATH_MAX];
  if (name.empty() && g_prepared.module_count == 0) {
    // The program itself comes first, without a name.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    if (n > 0) name = std::string_view(exe, static_cast<std::size_t>(n));
  }
  m.name = keep_module_name(name);
  g_prepared.modules[g_prepared.module_count++] = m;
  return 0;
}

void prepare_backtrace() {
  // Objects loaded later (plugins) are not named; their frames keep their raw address.
  ::dl_iterate_phdr(remember_module, nullptr);
  g_prepared.runtime_modules[0] = module_of(reinterpret_cast<void*>(&std::terminate));
  g_prepared.runtime_modules[1] = module_of(reinterpret_cast<void*>(&_Unwind_RaiseException));
  // The first backtrace() loads the unwinder (and allocates); do it now, not in a handler.
  void* frames[4];
  (void)::backtrace(frames, 4);
}

void install_signal_handlers() {
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  // The stack of this (the main) thread: a stack overflow there still reaches the handler.
  if (::sigaltstack(&alt, nullptr) != 0) std::fprintf(stderr, "[App] no alternate signal stack: %s\n", std::strerror(errno));
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  // A second fault inside the handler kills at once instead of recursing.
  for (int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

std::optional<std::filesystem::path> resolve_crash_report_folder() {
  auto data = framework::services::app_data_folder();
  if (!data) return std::nullopt;
  return std::filesystem::path(*data) / "crash-reports";
}

void install_crash_hooks(const std::filesystem::path& folder, std::string app_version) {
  if (folder.native().empty() || folder.native().size() >= sizeof g_prepared.folder) return;
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true)) return;
  set_crash_report_settings({folder, app_version});
  copy_text(g_prepared.folder, folder.native());
  copy_text(g_prepared.app_version, app_version);
  copy_text(g_prepared.os, platform::describe_system(platform::system_version()));
  remember_unnamed_thread_name();
  prepare_backtrace();
  install_signal_handlers();
  g_prepared.previous_terminate = std::set_terminate(on_terminate);
}

void install_crash_hooks(const std::filesystem::path& folder) {
  install_crash_hooks(folder, context::built_in_config().version);
}

void setup_crash_reporting(framework::Application& app) {
  auto folder = resolve_crash_report_folder();
  if (!folder) {
    std::printf("[App] crash reports are off: the local data folder cannot be resolved\n");
    std::fflush(stdout);
    return;
  }
  install_crash_hooks(*folder, app.context().package.version.to_string());
  arm_test_crash(app.runtime());
}

}  // namespace tuvimo::app::crash
