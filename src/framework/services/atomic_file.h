#pragma once
// Replacing a file in one step: a temporary file beside it, flushed, then renamed over it, so a
// reader sees the old or the new content and never a torn one.

#include <expected>
#include <string>
#include <string_view>

namespace tuvimo::framework::services {

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content,
                                                       unsigned mode = 0644);

// The whole file, or nullopt-like error when it cannot be read.
std::expected<std::string, std::string> read_whole_file(const std::string& path, std::size_t max_bytes = 1u << 20);

}  // namespace tuvimo::framework::services
