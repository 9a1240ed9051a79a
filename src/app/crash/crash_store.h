#pragma once
// Handing the stored reports over: take_crash_reports reads and deletes the folder's ".json"
// files.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/crash/crash_report.h"

namespace tuvimo::app::crash {

inline constexpr std::size_t kMaxReportsAnswered = 5;

// True when the entry name's extension is exactly "json": the text after its last "."; a name
// whose only "." is its first character, and "..", have none.
bool has_json_extension(std::string_view name);

// The parsed reports of the folder (at most five, oldest first, equal times in listing order).
// Every ".json" entry that is not a folder is deleted, whether it parsed, failed or was left out;
// other entries stay. No folder, or one that cannot be listed, gives none.
std::vector<CrashReport> take_crash_reports(const std::optional<std::filesystem::path>& folder);

}  // namespace tuvimo::app::crash
