#pragma once
// Hands a verified update package to the system: written into a private folder and started as a
// detached process in update mode.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tuvimo::framework::services::updater {

// A fresh folder only this user can enter (0700) below `parent`; earlier ones there are removed.
std::expected<std::string, std::string> make_private_folder(const std::string& parent);

// Writes the bytes as an executable file (0700) that did not exist before, reads it back and
// compares, so what runs is exactly what was verified.
std::expected<void, std::string> write_package(const std::string& path, std::span<const std::uint8_t> bytes);

// Starts the program in a session of its own with stdin on /dev/null and no descriptor of ours
// but stdout and stderr; returns once it runs (an exec failure is reported).
std::expected<int, std::string> start_detached(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace tuvimo::framework::services::updater
