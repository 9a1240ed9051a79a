#include "media/media_names.h"

#include <array>
#include <utility>

#include "platform/known_folders.h"

namespace tuvimo::media {
namespace {

constexpr std::string_view kUnnamed = "unnamed";

using MimeRow = std::pair<std::string_view, std::string_view>;

constexpr std::array<MimeRow, 8> kMediaTable{{
    {"flac", "audio/flac"}, {"webm", "audio/webm"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},
    {"ogg", "audio/ogg"}, {"m4a", "audio/mp4"}, {"aac", "audio/mp4"}, {"mp4", "video/mp4"},
}};

constexpr std::array<MimeRow, 19> kDropTable{{
    {"js", "application/javascript"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"}, {"png", "image/png"},
    {"gif", "image/gif"}, {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"webm", "video/webm"},
    {"mp4", "video/mp4"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"}, {"ogg", "audio/ogg"},
    {"json", "application/json"}, {"pdf", "application/pdf"}, {"zip", "application/zip"}, {"html", "text/html"},
    {"htm", "text/html"}, {"txt", "text/plain"}, {"css", "text/css"},
}};

template <std::size_t N>
std::string_view lookup(const std::array<MimeRow, N>& table, std::string_view path) {
  if (auto ext = file_extension(final_component(path))) {
    for (const auto& [key, type] : table) {
      if (key == *ext) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  // A drive prefix such as "C:" is not a component.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  std::string_view last;
  bool any = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    std::string_view component = name.substr(start, i - start);
    start = i + 1;
    if (component.empty() || component == ".") continue;
    last = component;
    any = true;
  }
  if (!any || last == "..") return std::string(kUnnamed);
  std::string out(last);
  for (char& c : out) {
    if (c == '\0' || c == '/' || c == '\\') c = '_';
  }
  if (out.empty() || out == "." || out == "..") return std::string(kUnnamed);
  return out;
}

std::string_view final_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return name;
}

std::optional<std::string_view> file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (!platform::is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

StemSuffix split_stem_suffix(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

bool is_native_entry_name(std::string_view name) {
  if (name.size() < 33 || name[32] != '-') return false;
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string_view media_mime_type(std::string_view path) { return lookup(kMediaTable, path); }
std::string_view dropped_file_mime_type(std::string_view path) { return lookup(kDropTable, path); }

}  // namespace tuvimo::media
