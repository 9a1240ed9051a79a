#pragma once
// Which process a loopback start captures: the owner of a shared window (by its handle or its
// title), or, for "everything but ours", the shell's own tree with the diagnostics that say what
// was found.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_list.h"

namespace tuvimo::loopback_audio {

struct LoopbackWindow {
  std::uint64_t handle = 0;
  std::uint32_t pid = 0;  // 0: unknown
  std::string title;      // UTF-8; empty when untitled
};

// What target resolution reads of the system.
struct TargetSystem {
  std::uint32_t own_pid = 0;
  // Top-level windows, in the desktop's order.
  std::function<std::vector<LoopbackWindow>()> windows;
  std::function<std::vector<platform::ProcessEntry>()> processes;
  // The processes the sound server shows playing the shell's own (marked) sound, in its order.
  std::function<std::vector<std::uint32_t>()> marked_players;
};

// "window:" and a handle in decimal (optionally "+", white space around it, a ":" tail); none when
// the label is not of that form.
std::optional<std::uint64_t> parse_window_handle(std::string_view label);

// The process to capture for a window label: never 0 and never the shell's own. An empty or blank
// label names no window; a title equal to the label wins over one that merely contains it.
std::optional<std::uint32_t> resolve_window_label(std::string_view label, const TargetSystem& system);

struct ExcludeTarget {
  std::uint32_t pid = 0;
  std::string diag;         // the loopback-diag text
  std::string console;      // the four "[Loopback] " lines
};

// The web engine's process that plays the shell's sound when found, else the shell's own.
ExcludeTarget resolve_exclude_target(const TargetSystem& system);

// "Some(N)" or "None".
std::string optional_pid(std::optional<std::uint32_t> pid);

}  // namespace tuvimo::loopback_audio
