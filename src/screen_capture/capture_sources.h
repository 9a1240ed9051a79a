#pragma once
// The source list of the share picker: other processes' windows that pass the filter and every
// monitor whose name can be read, each list sorted, written with its keys in their fixed order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture_binding.h"

namespace tuvimo::screen_capture {

struct CaptureSource {
  std::string id;
  std::string kind;
  std::string title;
  std::string app_name;
  std::uint32_t pid = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t index = 0;
  bool primary = false;
  std::optional<std::string> thumbnail;
};

struct CaptureSources {
  std::vector<CaptureSource> windows;
  std::vector<CaptureSource> monitors;
};

// Unicode white space trimmed at both ends; text that is not valid UTF-8 gives the empty text.
std::string trim_title(std::string_view utf8);
// Window records: lower-cased appName, then lower-cased title, byte by byte.
bool compare_capture_sources(const CaptureSource& a, const CaptureSource& b);

// Refused with the refusal text when the system cannot capture.
std::expected<CaptureSources, std::string> list_capture_sources(platform::CaptureBinding& binding);

// {"windows":[…],"monitors":[…]} with each record's ten keys in their order.
std::string write_capture_sources(const CaptureSources& sources);

}  // namespace tuvimo::screen_capture
