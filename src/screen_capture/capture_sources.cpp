#include "screen_capture/capture_sources.h"

#include <algorithm>

#include "framework/ipc/invocation.h"
#include "platform/unicode_case.h"
#include "screen_capture/capture_session.h"

namespace tuvimo::screen_capture {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code points of valid UTF-8 with their byte offsets; nullopt for invalid text.
struct CodePoint {
  char32_t value;
  std::size_t begin, end;
};
std::optional<std::vector<CodePoint>> decode(std::string_view s) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return std::nullopt;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (cont & 0x3F);
    }
    const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < min[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back({c, i, i + n});
    i += n;
  }
  return out;
}

std::string json_string(std::string_view s) {
  return framework::Json(std::string(s)).dump(-1, ' ', false, framework::Json::error_handler_t::replace);
}

void write_list(std::string& out, std::string_view key, const std::vector<CaptureSource>& list) {
  out += '"';
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CaptureSource& s = list[i];
    if (i) out += ',';
    out += "{\"id\":" + json_string(s.id) + ",\"kind\":" + json_string(s.kind) + ",\"title\":" + json_string(s.title) +
           ",\"appName\":" + json_string(s.app_name) + ",\"pid\":" + std::to_string(s.pid) +
           ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) +
           ",\"index\":" + std::to_string(s.index) + ",\"primary\":" + (s.primary ? "true" : "false") +
           ",\"thumbnail\":" + (s.thumbnail ? json_string(*s.thumbnail) : std::string("null")) + "}";
  }
  out += ']';
}

bool blank(std::string_view utf8) {
  auto points = decode(utf8);
  return !points || std::all_of(points->begin(), points->end(), [](const CodePoint& p) { return is_white_space(p.value); });
}

}  // namespace

std::string trim_title(std::string_view utf8) {
  auto points = decode(utf8);
  if (!points) return {};
  auto first = std::find_if(points->begin(), points->end(), [](const CodePoint& p) { return !is_white_space(p.value); });
  if (first == points->end()) return {};
  auto last = std::find_if(points->rbegin(), points->rend(), [](const CodePoint& p) { return !is_white_space(p.value); });
  return std::string(utf8.substr(first->begin, last->end - first->begin));
}

bool compare_capture_sources(const CaptureSource& a, const CaptureSource& b) {
  const std::string app_a = platform::lower_case_full(a.app_name), app_b = platform::lower_case_full(b.app_name);
  if (app_a != app_b) return app_a < app_b;
  return platform::lower_case_full(a.title) < platform::lower_case_full(b.title);
}

std::expected<CaptureSources, std::string> list_capture_sources(platform::CaptureBinding& binding) {
  if (!capture_supported(binding)) return std::unexpected(capture_refusal(binding));
  const std::uint32_t own = binding.own_process_id();
  platform::SourceListing listing = binding.list_sources();
  CaptureSources sources;

  std::uint32_t counter = 0;
  for (auto& m : listing.monitors) {
    ++counter;  // a monitor left out keeps its place in the count
    if (m.device_name.empty()) continue;
    CaptureSource s;
    s.id = "m:" + m.device_name;
    s.kind = "monitor";
    s.title = m.friendly_name && !blank(*m.friendly_name) ? *m.friendly_name : m.device_name;
    s.width = m.width;
    s.height = m.height;
    s.index = counter;
    s.primary = m.primary;
    sources.monitors.push_back(std::move(s));
  }
  for (auto& w : listing.windows) {
    if (w.pid == 0 || w.pid == own) continue;
    std::string title = trim_title(w.title);
    if (title.empty() || w.width < 120 || w.height < 90 || w.width > 0xFFFFFFFF || w.height > 0xFFFFFFFF) continue;
    CaptureSource s;
    s.id = "w:" + std::to_string(w.handle);
    s.kind = "window";
    s.title = std::move(title);
    s.app_name = std::move(w.app_name);
    s.pid = w.pid;
    s.width = static_cast<std::uint32_t>(w.width);
    s.height = static_cast<std::uint32_t>(w.height);
    sources.windows.push_back(std::move(s));
  }

  // Lower-cased once per record, then a stable sort on the keys.
  struct Keyed {
    std::string app, title;
    CaptureSource source;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(sources.windows.size());
  for (auto& s : sources.windows) {
    keyed.push_back({platform::lower_case_full(s.app_name), platform::lower_case_full(s.title), std::move(s)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.app != b.app ? a.app < b.app : a.title < b.title;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) sources.windows[i] = std::move(keyed[i].source);
  std::stable_sort(sources.monitors.begin(), sources.monitors.end(), [](const CaptureSource& a, const CaptureSource& b) {
    return a.primary != b.primary ? a.primary : a.index < b.index;
  });
  return sources;
}

std::string write_capture_sources(const CaptureSources& sources) {
  std::string out = "{";
  write_list(out, "windows", sources.windows);
  out += ',';
  write_list(out, "monitors", sources.monitors);
  out += '}';
  return out;
}

}  // namespace tuvimo::screen_capture
