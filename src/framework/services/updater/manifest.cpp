#include "framework/services/updater/manifest.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "framework/json/outside_json.h"

namespace tuvimo::framework::services::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(by);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool digits_at(std::string_view s, std::size_t at, std::size_t count) {
  return at + count <= s.size() && all_digits(s.substr(at, count));
}

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
  const std::string original(text);
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  Version v;
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    for (auto part : split(build, '.')) {
      if (!identifier_chars(part)) return std::unexpected("invalid version `" + original + "`");
    }
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) {
        return std::unexpected("invalid version `" + original + "`");
      }
      v.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::unexpected("invalid version `" + original + "`");
  auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::unexpected("invalid version `" + original + "`");
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

std::string platform_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

bool is_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  if (!digits_at(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
      !digits_at(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits_at(s, 11, 2) ||
      s[13] != ':' || !digits_at(s, 14, 2) || s[16] != ':' || !digits_at(s, 17, 2)) {
    return false;
  }
  auto two = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  if (two(5) < 1 || two(5) > 12 || two(8) < 1 || two(8) > 31 || two(11) > 23 || two(14) > 59 || two(17) > 60) {
    return false;
  }
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at >= s.size()) return false;
  if ((s[at] == 'Z' || s[at] == 'z') && at + 1 == s.size()) return true;
  if ((s[at] == '+' || s[at] == '-') && at + 6 == s.size() && digits_at(s, at + 1, 2) && s[at + 3] == ':' &&
      digits_at(s, at + 4, 2)) {
    return two(at + 1) <= 23 && two(at + 4) <= 59;
  }
  return false;
}

std::expected<Release, std::string> read_release(nlohmann::json manifest, std::string_view target) {
  if (!manifest.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
  auto version_it = manifest.find("version");
  if (version_it == manifest.end() || !version_it->is_string()) {
    return std::unexpected(std::string("the update manifest has no `version`"));
  }
  auto version = Version::parse(version_it->get<std::string>());
  if (!version) return std::unexpected("the update manifest's " + version.error());

  Release release;
  release.version = *version;
  release.version_text = version_it->get<std::string>();
  if (release.version_text.starts_with('v')) release.version_text.erase(0, 1);
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) release.notes = *notes;
  if (auto date = manifest.find("pub_date"); date != manifest.end() && !date->is_null()) {
    if (!date->is_string() || !is_rfc3339(date->get_ref<const std::string&>())) {
      return std::unexpected("the update manifest's `pub_date` is not an RFC 3339 date: " + date->dump());
    }
    release.date = date->get<std::string>();
  }

  const nlohmann::json* entry = &manifest;
  std::string where = "update manifest";
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return std::unexpected(std::string("the update manifest's `platforms` is not an object"));
    auto found = platforms->find(std::string(target));
    if (found == platforms->end() || !found->is_object()) {
      return std::unexpected("the update manifest names no package for the platform `" + std::string(target) + "`");
    }
    entry = &*found;
    where = "update manifest's `" + std::string(target) + "` entry";
  }
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
    return std::unexpected("the " + where + " has no `url`");
  }
  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string() || signature->get_ref<const std::string&>().empty()) {
    return std::unexpected("the " + where + " has no `signature`");
  }
  release.url = *url;
  release.signature = *signature;
  release.raw = std::move(manifest);
  return release;
}

namespace {

// "tuvimo-1.3.0.sh" -> "1.3.0": from the first "-" or "_" that a digit follows, up to the next
// "_" and without the file's endings (".sh", ".tar.gz": endings with no digit).
std::string version_in_file_name(std::string_view name) {
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if ((name[i] == '-' || name[i] == '_') && name[i + 1] >= '0' && name[i + 1] <= '9') {
      start = i + 1;
      break;
    }
  }
  if (start == std::string_view::npos) return {};
  std::string_view rest = name.substr(start);
  rest = rest.substr(0, rest.find('_'));
  for (;;) {
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) break;
    const std::string_view ending = rest.substr(dot + 1);
    if (ending.empty() || std::any_of(ending.begin(), ending.end(), [](char c) { return c >= '0' && c <= '9'; })) break;
    rest = rest.substr(0, dot);
  }
  return std::string(rest);
}

}  // namespace

std::expected<Version, std::string> signed_version(std::string_view trusted_comment) {
  std::string from_file;
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    const std::size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    if (field.starts_with("version:")) {
      auto version = Version::parse(field.substr(8));
      if (!version) return std::unexpected("trusted comment holds an " + version.error());
      return version;
    }
    if (field.starts_with("file:")) from_file = version_in_file_name(field.substr(5));
  }
  if (!from_file.empty()) {
    if (auto version = Version::parse(from_file)) return version;
  }
  return std::unexpected(std::string("trusted comment names no version"));
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment, const Version& listed,
                                                      const Version& running, bool allow_downgrades) {
  auto version = signed_version(trusted_comment);
  if (!version) return std::unexpected(version.error());
  if (*version != listed) {
    return std::unexpected("signed version " + version->to_string() + " is not the listed " + listed.to_string());
  }
  if (!allow_downgrades && *version <= running) {
    return std::unexpected("signed version " + version->to_string() + " is not newer than the running " +
                           running.to_string());
  }
  return {};
}

std::expected<Release, std::string> read_manifest(std::string_view text, std::string_view target,
                                                  std::size_t max_chars) {
  auto manifest = read_outside_json(text, {.max_chars = max_chars});
  if (!manifest) return std::unexpected("the update manifest is " + manifest.error());
  return read_release(std::move(*manifest), target);
}

}  // namespace tuvimo::framework::services::updater
