#pragma once
// What a report records about the failing moment besides the failure itself. The small pieces
// are async-signal-safe so the fatal-signal handler uses them too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/crash/crash_report.h"

namespace tuvimo::app::crash {

// Set once by install_crash_hooks, read afterwards.
struct CrashReportSettings {
  std::optional<std::filesystem::path> folder;
  std::string app_version;
};

CrashReportSettings crash_report_settings();
void set_crash_report_settings(CrashReportSettings settings);
// The folder take_crash_reports empties (nullopt before setup or when it could not be resolved).
std::optional<std::filesystem::path> configured_crash_report_folder();

// The architecture this executable was built for.
std::string_view build_arch() noexcept;

// Whole seconds since 1970-01-01 UTC; 0 when the clock lies before it.
std::uint64_t seconds_since_epoch() noexcept;

// Remembers the name that threads nobody named carry (the process's own), so that they report
// null. Called once before the handlers are installed; reads /proc with plain system calls.
void remember_unnamed_thread_name() noexcept;

// The calling thread's name: "main" for the process's first thread, null for an unnamed one.
// The view points into `buffer`.
using ThreadNameBuffer = char[17];
std::optional<std::string_view> current_thread_name(ThreadNameBuffer& buffer) noexcept;

// A report for the calling thread at this moment: `location` and `backtrace` null, the rest filled
// (the version from the settings, "" when unset).
CrashReport collect_crash_environment(std::string_view kind, std::string_view message);

}  // namespace tuvimo::app::crash
