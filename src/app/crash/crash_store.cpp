#include "app/crash/crash_store.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tuvimo::app::crash {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::error_code error;
  // Only regular files (through links): a pipe or device named like a report would block or
  // never end.
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

bool has_json_extension(std::string_view name) {
  if (name == "..") return false;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

std::vector<CrashReport> take_crash_reports(const std::optional<fs::path>& folder) {
  std::vector<CrashReport> reports;
  if (!folder) return reports;
  std::error_code error;
  fs::directory_iterator it(*folder, error);
  if (error) return reports;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const fs::path path = it->path();
    if (!has_json_extension(path.filename().native())) continue;
    std::error_code kind_error;
    // A folder cannot be removed as a file: it stays, as any entry that is no file would.
    if (it->symlink_status(kind_error).type() == fs::file_type::directory) continue;
    if (auto text = read_file(path)) {
      if (auto report = parse_crash_report(*text); report && reports.size() < kMaxReportsAnswered) {
        reports.push_back(std::move(*report));
      }
    }
    std::error_code remove_error;
    fs::remove(path, remove_error);  // a failed deletion is ignored
  }
  std::stable_sort(reports.begin(), reports.end(),
                   [](const CrashReport& a, const CrashReport& b) { return a.at < b.at; });
  return reports;
}

}  // namespace tuvimo::app::crash
