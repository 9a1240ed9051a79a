#include "platform/system_version.h"

#include <optional>

namespace tuvimo::platform {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A value of the shell-like assignment form os-release uses: bare, or in single or double
// quotes (backslash escapes inside double quotes).
std::string unquote(std::string_view value) {
  value = trim(value);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    value = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

std::optional<std::string> field(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != key) continue;
    found = unquote(line.substr(eq + 1));  // a later assignment wins, as in a shell
  }
  return found;
}

}  // namespace

std::string distribution_from_os_release(std::string_view text) {
  if (auto pretty = field(text, "PRETTY_NAME"); pretty && !pretty->empty()) return *pretty;
  auto name = field(text, "NAME");
  if (!name || name->empty()) return "";
  auto version = field(text, "VERSION_ID");
  return version && !version->empty() ? *name + " " + *version : *name;
}

std::string describe_system(const SystemVersion& version) {
  std::string text = version.kernel_name.empty() ? "Linux" : version.kernel_name;
  if (!version.kernel_release.empty()) text += " " + version.kernel_release;
  if (!version.distribution.empty()) text += " (" + version.distribution + ")";
  return text;
}

}  // namespace tuvimo::platform
