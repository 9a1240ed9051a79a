#include "loopback_audio/loopback_targets.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "platform/unicode_case.h"
#include "screen_capture/capture_sources.h"

namespace tuvimo::loopback_audio {
namespace {

constexpr std::string_view kHandlePrefix = "window:";
// The name of the web engine's processes, lower-cased.
constexpr std::string_view kEngineProcessName = "qtwebengineprocess";

}  // namespace

std::string optional_pid(std::optional<std::uint32_t> pid) {
  return pid ? "Some(" + std::to_string(*pid) + ")" : std::string("None");
}

std::optional<std::uint64_t> parse_window_handle(std::string_view label) {
  if (label.size() <= 6 || !label.starts_with(kHandlePrefix)) return std::nullopt;
  std::string_view rest = label.substr(kHandlePrefix.size());
  rest = rest.substr(0, rest.find(':'));
  const std::string trimmed = screen_capture::trim_title(rest);
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t handle = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), handle);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return handle;
}

std::optional<std::uint32_t> resolve_window_label(std::string_view label, const TargetSystem& system) {
  const std::vector<LoopbackWindow> windows = system.windows ? system.windows() : std::vector<LoopbackWindow>{};
  const auto usable = [&](std::uint32_t pid) { return pid != 0 && pid != system.own_pid; };
  if (auto handle = parse_window_handle(label)) {
    for (const LoopbackWindow& w : windows) {
      if (w.handle == *handle && usable(w.pid)) return w.pid;
    }
  }
  // A blank label would be "contained" in every title: it names nothing.
  if (screen_capture::trim_title(label).empty()) return std::nullopt;
  const std::string wanted = platform::lower_case_full(label);
  std::optional<std::uint32_t> contained;
  for (const LoopbackWindow& w : windows) {
    if (w.title.empty() || !usable(w.pid)) continue;
    const std::string title = platform::lower_case_full(w.title);
    if (title == wanted) return w.pid;
    if (!contained && (title.find(wanted) != std::string::npos || wanted.find(title) != std::string::npos)) {
      contained = w.pid;
    }
  }
  return contained;
}

ExcludeTarget resolve_exclude_target(const TargetSystem& system) {
  // The engine's processes: id → parent, and one line each.
  std::map<std::uint32_t, std::uint32_t> parent_of;
  std::vector<std::string> lines;
  if (system.processes) {
    for (const platform::ProcessEntry& p : system.processes()) {
      if (platform::lower_case_full(p.name).find(kEngineProcessName) == std::string::npos) continue;
      parent_of[p.pid] = p.parent_pid;
      lines.push_back("PID=" + std::to_string(p.pid) + " PPID=" + std::to_string(p.parent_pid));
    }
  }

  bool main_found = false;
  if (system.windows) {
    for (const LoopbackWindow& w : system.windows()) {
      if (w.pid == system.own_pid && !w.title.empty() &&
          platform::lower_case_full(w.title).find("tuvimo") != std::string::npos) {
        main_found = true;
        break;
      }
    }
  }

  std::optional<std::uint32_t> engine;
  std::optional<std::uint32_t> engine_parent;
  if (main_found) {
    if (system.marked_players) {
      for (std::uint32_t pid : system.marked_players()) {
        if (parent_of.contains(pid)) {
          engine = pid;
          engine_parent = parent_of[pid];
          break;
        }
      }
    }
    lines.insert(lines.begin(), "Tuvimo HWND found, wv2_child_pid=" + optional_pid(engine) +
                                    ", its_parent=" + optional_pid(engine_parent));
  } else {
    lines.insert(lines.begin(), "Tuvimo main window not found");
  }

  ExcludeTarget target;
  target.pid = engine.value_or(system.own_pid);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  target.console = "[Loopback] Tuvimo PID: " + std::to_string(system.own_pid) + "\n" +
                   "[Loopback] Our WV2 browser PID: " + optional_pid(engine) + "\n" +
                   "[Loopback] All WV2 processes:\n" + joined + "\n" +
                   "[Loopback] EXCLUDE target PID: " + std::to_string(target.pid) + "\n";
  target.diag = "Tuvimo PID=" + std::to_string(system.own_pid) + ", EXCLUDE PID=" + std::to_string(target.pid) +
                ", OurWV2=" + optional_pid(engine);
  return target;
}

}  // namespace tuvimo::loopback_audio
