#pragma once
// Storing a report as a file. The file-system work uses plain system calls only, so the
// fatal-signal handler can run it.

#include <cstddef>
#include <filesystem>

#include "app/crash/crash_report.h"
#include "app/crash/report_text.h"

namespace tuvimo::app::crash {

inline constexpr std::size_t kMaxFolderEntries = 5;

// Creates `folder` (and its parents), and unless it already holds five entries of any kind
// writes the report as "<at>-<pid>.json", replacing a file of that name. `scratch` holds the
// rendered text and must have room for rendered_size_bound(report). Never fails towards the
// caller: every failure ends the attempt silently. Async-signal-safe.
void write_report_file(const char* folder, const ReportView& report, TextBuffer& scratch) noexcept;

// The same for a whole record, outside a signal handler.
void write_crash_report(const CrashReport& report, const std::filesystem::path& folder);

}  // namespace tuvimo::app::crash
