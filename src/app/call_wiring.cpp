#include "app/call_wiring.h"

#include <cstdio>
#include <thread>

#include "app/setup.h"
#include "call_controls/sync.h"
#include "toast/toast_service.h"

namespace tuvimo::app {

platform::TaskbarCallButtons& system_taskbar_call_buttons() {
  static std::unique_ptr<platform::TaskbarCallButtons> taskbar = platform::make_system_taskbar_call_buttons();
  return *taskbar;
}

call_controls::TaskbarButtons& taskbar_buttons_feature() {
  static call_controls::TaskbarButtons feature = [] {
    // The retry waits on a short thread of its own, then applies on the UI thread.
    auto schedule = [](std::chrono::milliseconds delay, std::function<void()> work) {
      std::thread([delay, work = std::move(work)]() mutable {
        std::this_thread::sleep_for(delay);
        if (auto* app = running_application()) app->runtime().post_to_main(std::move(work));
      }).detach();
    };
    return call_controls::TaskbarButtons(system_taskbar_call_buttons(), schedule);
  }();
  static const bool watching = (feature.watch_entry(), true);
  (void)watching;
  return feature;
}

std::optional<std::filesystem::path> resource_path(std::string_view relative) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  const auto folder = executable.parent_path();
  const auto beside = folder / relative;
  if (std::filesystem::exists(beside, error)) return beside;
  const auto installed = folder.parent_path() / "share" / "tuvimo" / relative;
  if (std::filesystem::exists(installed, error)) return installed;
  return beside;  // missing: the ring thread reports it
}

call_audio::CallAudioManager& call_audio_manager() {
  static std::unique_ptr<platform::AudioOutput> output = platform::make_system_audio_output();
  static call_audio::CallAudioManager manager = [] {
    call_audio::CallAudioOptions options;
    options.ring.output = output.get();
    options.ring.out_line = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
    options.ring.err_line = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
    options.resolve = resource_path;
    // The ringing stopped: the call toasts go, off the caller's thread (hiding waits on the bus).
    options.hide_call_toasts = [] {
      if (auto* app = running_application()) app->runtime().spawn_blocking([] { toast::hide_toasts(toast::kCallPrefix); });
    };
    return call_audio::CallAudioManager(std::move(options));
  }();
  return manager;
}

void sync_call_state(const call_controls::CallControlsState& state) {
  call_controls::SyncTargets targets;
  targets.tray = system_tray();
  targets.refresh_taskbar = [](const call_controls::CallControlsState& s) { taskbar_buttons_feature().apply(s); };
  call_controls::sync_call_controls(state, std::move(targets));
}

}  // namespace tuvimo::app
