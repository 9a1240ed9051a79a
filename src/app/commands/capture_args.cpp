// The CaptureRequest reader: strict types and widths, lenient keys (unknown ones are ignored).

#include "app/commands/command_args.h"

namespace tuvimo::app::commands {
namespace {

using screen_capture::CaptureRequest;

constexpr std::string_view kFields[] = {"sessionId", "id", "fps", "maxWidth", "maxHeight",
                                        "quality", "includeCursor", "optimizeMotion"};

Read<std::optional<std::uint32_t>> read_optional_u32(const Json& value) {
  if (value.is_null()) return std::nullopt;
  TUVIMO_READ(n, read_u32(value));
  return std::optional<std::uint32_t>(n);
}

// Field i from `value` (absent: keep the default).
std::expected<void, std::string> read_field(std::size_t i, const Json& value, CaptureRequest& r) {
  switch (i) {
    case 0: { TUVIMO_READ(v, read_string(value)); r.session_id = std::move(v); break; }
    case 1: { TUVIMO_READ(v, read_string(value)); r.id = std::move(v); break; }
    case 2: { TUVIMO_READ(v, read_u32(value)); r.fps = v; break; }
    case 3: { TUVIMO_READ(v, read_optional_u32(value)); r.max_width = v; break; }
    case 4: { TUVIMO_READ(v, read_optional_u32(value)); r.max_height = v; break; }
    case 5: { TUVIMO_READ(v, read_u8(value)); r.quality = v; break; }
    case 6: { TUVIMO_READ(v, read_bool(value)); r.include_cursor = v; break; }
    case 7: { TUVIMO_READ(v, read_bool(value)); r.optimize_motion = v; break; }
  }
  return {};
}

}  // namespace

Read<CaptureRequest> read_capture_request(const Json& value) {
  CaptureRequest request;
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n < 2) return std::unexpected("invalid length " + std::to_string(n) + ", expected struct CaptureRequest with 8 elements");
    if (n > std::size(kFields)) return std::unexpected("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < n; ++i) {
      if (auto ok = read_field(i, value[i], request); !ok) return std::unexpected(std::move(ok.error()));
    }
    return request;
  }
  TUVIMO_READ(object, record_object(value, "CaptureRequest"));
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    auto it = object->find(kFields[i]);
    if (it == object->end()) {
      if (i < 2) return std::unexpected(missing_field(kFields[i]));
      continue;
    }
    if (auto ok = read_field(i, *it, request); !ok) return std::unexpected(std::move(ok.error()));
  }
  return request;
}

namespace {

using screen_capture::CaptureSource;

constexpr std::string_view kSourceFields[] = {"id", "kind", "title", "appName", "pid",
                                              "width", "height", "index", "primary", "thumbnail"};

std::expected<void, std::string> read_source_field(std::size_t i, const Json& value, CaptureSource& s) {
  switch (i) {
    case 0: { TUVIMO_READ(v, read_string(value)); s.id = std::move(v); break; }
    case 1: { TUVIMO_READ(v, read_string(value)); s.kind = std::move(v); break; }
    case 2: { TUVIMO_READ(v, read_string(value)); s.title = std::move(v); break; }
    case 3: { TUVIMO_READ(v, read_string(value)); s.app_name = std::move(v); break; }
    case 4: { TUVIMO_READ(v, read_u32(value)); s.pid = v; break; }
    case 5: { TUVIMO_READ(v, read_u32(value)); s.width = v; break; }
    case 6: { TUVIMO_READ(v, read_u32(value)); s.height = v; break; }
    case 7: { TUVIMO_READ(v, read_u32(value)); s.index = v; break; }
    case 8: { TUVIMO_READ(v, read_bool(value)); s.primary = v; break; }
    case 9: {
      if (value.is_null()) break;
      TUVIMO_READ(v, read_string(value));
      s.thumbnail = std::move(v);
      break;
    }
  }
  return {};
}

}  // namespace

// Keys are unique by the time they reach us: the page's script interface serialises objects.
Read<CaptureSource> read_capture_source(const Json& value) {
  CaptureSource source;
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n != std::size(kSourceFields)) {
      return std::unexpected("invalid length " + std::to_string(n) + ", expected struct CaptureSource with 10 elements");
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (auto ok = read_source_field(i, value[i], source); !ok) return std::unexpected(std::move(ok.error()));
    }
    return source;
  }
  TUVIMO_READ(object, record_object(value, "CaptureSource"));
  for (std::size_t i = 0; i < std::size(kSourceFields); ++i) {
    auto it = object->find(kSourceFields[i]);
    if (it == object->end()) {
      if (i < 9) return std::unexpected(missing_field(kSourceFields[i]));
      continue;
    }
    if (auto ok = read_source_field(i, *it, source); !ok) return std::unexpected(std::move(ok.error()));
  }
  return source;
}

}  // namespace tuvimo::app::commands
