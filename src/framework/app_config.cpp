#include "framework/app_config.h"

#include <charconv>

namespace tuvimo::framework {

std::expected<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::unexpected("not a semantic version: " + std::string(text));
      ++p;
    }
    if (p == end || (*p == '0' && p + 1 != end && p[1] != '.')) {
      return std::unexpected("not a semantic version: " + std::string(text));
    }
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::unexpected("not a semantic version: " + std::string(text));
    p = next;
  }
  if (p != end) return std::unexpected("not a semantic version: " + std::string(text));
  return v;
}

std::string SemanticVersion::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace tuvimo::framework
