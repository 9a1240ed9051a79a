#pragma once
// The record of one crash: what the handlers write to a file and take_crash_reports answers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/crash/report_text.h"

namespace tuvimo::app::crash {

inline constexpr std::string_view kKindPanic = "panic";          // the shell's own code gave up
inline constexpr std::string_view kKindException = "exception";  // a fatal signal

struct CrashReport {
  std::string kind;
  std::string message;
  std::optional<std::string> location;
  std::optional<std::string> thread;
  std::optional<std::string> backtrace;
  std::string app_version;
  std::string os;
  std::string arch;
  std::uint64_t at = 0;

  bool operator==(const CrashReport&) const = default;
};

// Views of the report's fields, for the renderer.
ReportView view_of(const CrashReport& report);

// The pretty-printed file text.
std::string render_report_file(const CrashReport& report);

// Reads a report file's text: an object with the nine keys (any order, unknown keys ignored, the
// three optional ones may be null or missing, none twice) or an array of the nine values in
// order; `at` a non-negative integer within 64 bits; nothing but white space after the value.
std::expected<CrashReport, std::string> parse_crash_report(std::string_view text);

// The record as the command answers it.
nlohmann::json to_json(const CrashReport& report);

}  // namespace tuvimo::app::crash
