#include "app/services.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/activity/activity_commands.h"
#include "app/call_wiring.h"
#include "app/spellcheck/spell_commands.h"
#include "app/commands/dispatcher.h"
#include "app/second_launch/launch_switches.h"
#include "app/second_launch/second_launch.h"
#include "app/setup.h"
#include "app/run.h"
#include "app/test_hooks.h"
#include "app/window_events.h"
#include "audio_window/audio_window.h"
#include "message_menu/message_menu.h"
#include "framework/services/autostart.h"
#include "framework/services/deep_link.h"
#include "framework/services/single_instance.h"
#include "framework/services/http_fetch.h"
#include "framework/services/notification.h"
#include "framework/services/opener.h"
#include "framework/services/process.h"
#include "framework/services/updater/updater.h"
#include "framework/services/window_state.h"
#include "hotkeys/hotkey_runtime.h"
#include "jump_list/desktop_actions.h"
#include "loopback_audio/loopback_audio.h"
#include "platform/audio_loopback.h"
#include "platform/desktop_notifications.h"
#include "platform/process_list.h"
#include "platform/file_manager.h"
#include "platform/idle_time.h"
#include "platform/keyboard_hook.h"
#include "platform/known_folders.h"
#include "platform/name_resolver.h"
#include "platform/taskbar_badge.h"
#include "platform/toasts.h"
#include "platform/url_launcher.h"
#include "platform/window_border.h"
#include "screen_capture/capture_session.h"
#include "toast/toast_service.h"

namespace tuvimo::app {
namespace {

[[maybe_unused]] framework::PluginSetup pending(const char* name) {
  return [name](framework::Application&) -> std::expected<void, std::string> {
    std::printf("[App] service %s registered\n", name);
    return {};
  };
}

// The extra windows' commands need the application; it is handed to them when it is built.
audio_window::AudioWindowFeature& audio_window_feature() {
  static audio_window::AudioWindowFeature feature(platform::make_system_window_border());
  return feature;
}

// Made by its plugin once the application's identity is known.
std::unique_ptr<jump_list::DesktopActionsJumpList>& desktop_jump_list() {
  static std::unique_ptr<jump_list::DesktopActionsJumpList> list;
  return list;
}

message_menu::MessageMenuFeature& message_menu_feature() {
  static message_menu::MessageMenuFeature feature;
  return feature;
}

// Loopback audio over the session's sound server; windows come from the capture's source list.
loopback_audio::LoopbackAudio& loopback_feature() {
  static loopback_audio::LoopbackAudio feature = [] {
    loopback_audio::LoopbackSettings settings;
    std::shared_ptr<platform::AudioLoopback> audio = platform::make_system_audio_loopback();
    settings.audio = audio;
    platform::CaptureBinding& binding = screen_capture::capture_sessions().binding();
    settings.system.own_pid = binding.own_process_id();
    settings.system.windows = [&binding] {
      std::vector<loopback_audio::LoopbackWindow> out;
      for (auto& w : binding.list_sources().windows) out.push_back({w.handle, w.pid, std::move(w.title)});
      return out;
    };
    settings.system.processes = [] { return platform::make_system_process_list()->snapshot(); };
    settings.system.marked_players = [audio, own = settings.system.own_pid] {
      return audio->marked_players(loopback_audio::kOwnSoundMarker, std::to_string(own));
    };
    // Inline text, not the channel's binary path: a read of the shell's scheme per event costs the
    // shell more than converting the text does at this rate (see docs/performance.md).
    settings.emit_pcm = [](std::uint64_t, const std::string& payload) {
      if (auto* app = running_application()) app->emit(loopback_audio::kPcmEvent, framework::json_text(payload));
    };
    settings.emit_diag = [](std::string text) {
      if (auto* app = running_application()) app->emit(loopback_audio::kDiagEvent, framework::Json(std::move(text)));
    };
    settings.print = [](std::string_view lines) {
      std::fwrite(lines.data(), 1, lines.size(), stdout);
      std::fflush(stdout);
    };
    return loopback_audio::LoopbackAudio(std::move(settings));
  }();
  return feature;
}

// The global hotkeys on the session's X display; never destroyed (its threads live as long as the
// process). Test builds may point the source elsewhere with TUVIMO_TEST_HOTKEY_DISPLAY, or keep it
// on the RECORD extension with TUVIMO_TEST_HOTKEY_RECORD=1.
hotkeys::HotkeyRuntime& hotkey_runtime() {
  static auto* runtime = [] {
    std::string display;
    bool record_only = false;
#ifdef TUVIMO_TEST_BUILD
    if (const char* name = std::getenv("TUVIMO_TEST_HOTKEY_DISPLAY")) display = name;
    if (const char* record = std::getenv("TUVIMO_TEST_HOTKEY_RECORD")) record_only = std::string_view(record) == "1";
#endif
    hotkeys::HotkeyHost host;
    host.emit = [](std::string_view event, std::string payload) {
      if (auto* app = running_application()) app->emit(event, framework::json_text(payload));
    };
    return new hotkeys::HotkeyRuntime(platform::make_system_keyboard_hook(std::move(display), record_only), std::move(host));
  }();
  return *runtime;
}

}  // namespace

media::MediaFiles& media_files() {
  static media::MediaFiles feature(platform::make_system_known_folders(), platform::make_system_file_manager(),
                                   platform::make_system_name_resolver());
  return feature;
}

void register_services(framework::Builder& builder) {
  // The order is the order of their set-up when the application is built.
  builder.plugin("single-instance", framework::services::make_single_instance_service(second_launch::on_second_instance))
      .plugin("deep-link", framework::services::make_deep_link_service())
      .plugin("opener", framework::services::make_opener_service(platform::make_system_url_launcher(),
                                                                 platform::make_system_file_manager()))
      .plugin("process", framework::services::make_process_service())
      .plugin("http", framework::services::make_http_fetch_service())
      .plugin("updater", framework::services::updater::make_updater_service())
      .plugin("autostart", framework::services::make_autostart_service())
      .plugin("window-state", framework::services::make_window_state_service({".window-state.json", window_state_filter}))
      .plugin("notification",
              framework::services::make_notification_service(platform::make_system_desktop_notifications()));
  // Toasts on the desktop's notification server; an activation raises `main` on the main thread.
  builder.plugin("toast", [](framework::Application& app) -> std::expected<void, std::string> {
    toast::ToastHost host;
    host.raise_main = [&app](const std::string& token) {
      app.runtime().post_to_main([&app, token] {
        show_main_window(app, token);
      });
    };
    host.emit = [&app](const framework::Json& action) { app.emit(toast::kToastActionEvent, action); };
    const auto& config = app.context().config;
    toast::install_toast_service(std::make_shared<toast::ToastService>(
        platform::make_system_toasts(config.product_name, config.identifier), std::move(host)));
    return {};
  });
  // The jump list as the actions of the program's desktop entry.
  builder.plugin("jump-list", [](framework::Application& app) -> std::expected<void, std::string> {
    const auto& config = app.context().config;
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    desktop_jump_list() = std::make_unique<jump_list::DesktopActionsJumpList>(
        jump_list::applications_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) + "/" + config.identifier +
            ".desktop",
        jump_list::DesktopEntryIdentity{config.product_name, config.identifier, error ? std::string() : executable.string()});
    return {};
  });
  builder.plugin("extra-windows", [](framework::Application& app) -> std::expected<void, std::string> {
    audio_window_feature().attach(app);
    message_menu_feature().attach(app);
    return {};
  });
}

framework::CommandHandler command_handler() {
  return [](framework::Invocation& invocation, framework::Runtime& runtime) {
    static auto launcher = platform::make_system_url_launcher();
    static auto taskbar_badge = platform::make_system_taskbar_badge();
    static auto idle_time = platform::make_system_idle_time();
    static commands::CommandServices services = [&runtime] {
      install_test_capture_binding();
      commands::CommandServices s;
      s.media_files = &media_files();
      s.runtime = &runtime;  // the application's one runtime, alive as long as the process
      s.capture_sessions = &screen_capture::capture_sessions();
      s.emit_capture_ended = [](const screen_capture::ScreenCaptureEnded& ended) {
        auto* app = running_application();
        if (!app) return;
        // As text, so the page gets the fields in their order (a parsed value sorts them).
        auto payload = framework::json_text(screen_capture::capture_ended_payload(ended));
        // The capture thread emits through the main thread, where the pages' listeners live.
        app->runtime().post_to_main(
            [app, payload = std::move(payload)] { app->emit(screen_capture::kCaptureEndedEvent, payload); });
      };
      s.emit_capture_event = [](const char* name, framework::Json payload) {
        auto* app = running_application();
        if (!app) return;
        app->runtime().post_to_main([app, name, payload = std::move(payload)] { app->emit(name, payload); });
      };
      s.handle_launch_switches = [](const std::vector<std::string>& switches) {
        auto* app = running_application();
        return app && second_launch::handle_launch_switches(*app, switches);
      };
      s.url_launcher = launcher.get();
      s.audio_window = &audio_window_feature();
      s.message_menu = &message_menu_feature();
      s.idle_time = idle_time.get();
      s.taskbar_badge = taskbar_badge.get();
      s.activity = &activity::system_activity_detector();
      s.loopback = &loopback_feature();
      s.sync_call_controls = sync_call_state;
      s.call_audio = &call_audio_manager();
      s.toasts = toast::toast_service().get();
      s.spellcheck = &spellcheck::system_spell_check_service();
      s.hotkeys = &hotkey_runtime();
      s.jump_list = desktop_jump_list().get();
      return s;
    }();
    if (handle_test_command(invocation, runtime)) return true;
    return commands::dispatch_command(invocation, runtime, services);
  };
}

}  // namespace tuvimo::app
