#include "app/run.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "app/setup.h"
#include "app/window_events.h"
#include "app/services.h"
#include "context/app_context.h"
#include "framework/diagnostics/startup_timeline.h"
#include "loopback_audio/loopback_audio.h"
#include "platform/audio_loopback.h"
#include "platform/keyboard_hook.h"
#include "platform/thread_with_stack.h"
#include "screen_capture/capture_stop.h"

namespace tuvimo::app {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

std::string debug_path(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string debug_position(double x, double y) {
  char text[96];
  std::snprintf(text, sizeof text, "PhysicalPosition { x: %.1f, y: %.1f }", x, y);
  return text;
}

// A drag of local files over a window reaches that window's page; a dropped file may then be
// read by that page (and no other) for a while.
void forward_file_drag(framework::Application& app, const framework::RunEvent& event) {
  using framework::RunEventKind;
  const char* type = event.kind == RunEventKind::DragEnter  ? "enter"
                     : event.kind == RunEventKind::DragOver  ? "over"
                     : event.kind == RunEventKind::Drop      ? "drop"
                     : event.kind == RunEventKind::DragLeave ? "leave"
                                                             : nullptr;
  if (!type || event.window_label.empty()) return;
  if (event.kind == RunEventKind::Drop) media_files().dropped().record(event.window_label, event.paths);
  framework::Json position = nullptr;
  if (event.kind != RunEventKind::DragLeave) position = {{"x", event.x}, {"y", event.y}};
  app.emit_to(event.window_label, "tuvimo://drag-drop",
              {{"type", type}, {"paths", event.paths}, {"position", std::move(position)}});
}

}  // namespace

bool window_state_filter(std::string_view label) { return label == "main"; }

void on_run_event(framework::Application& app, framework::RunEvent& event) {
  using framework::RunEventKind;
  forward_file_drag(app, event);
  switch (event.kind) {
    case RunEventKind::Exit: {
      loopback_audio::loopback_flags().stop();
      // Not joined: the process may end before the capture has wound down.
      std::thread(screen_capture::stop_native_screen_capture).detach();
      break;
    }
    case RunEventKind::DragEnter:
      std::printf("[FileDrop] Drag enter: %zu files at %s\n", event.paths.size(),
                  debug_position(event.x, event.y).c_str());
      break;
    case RunEventKind::Drop:
      std::printf("[FileDrop] Drop: %zu files at %s\n", event.paths.size(), debug_position(event.x, event.y).c_str());
      for (const auto& path : event.paths) std::printf("[FileDrop]   - %s\n", debug_path(path).c_str());
      break;
    case RunEventKind::DragLeave:
      std::printf("[FileDrop] Drag leave\n");
      break;
    default:
      break;
  }
  std::fflush(stdout);
}

void run(int& argc, char** argv) {
  framework::startup_mark("main entered");
  // The TLS layer of the HTTP clients is set up once for the whole process.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The hotkeys' hook thread talks to the X server on a connection of its own.
  platform::prepare_keyboard_hook();
  // Before the engine starts: its sound clients carry the mark that loopback capture leaves out.
  platform::mark_sound_clients(loopback_audio::kOwnSoundMarker);

  framework::Builder builder(argc, argv);
  register_services(builder);
  builder.setup(setup_app);
  builder.on_window_event(on_window_event);
  builder.invoke_handler(command_handler());

  const auto& assets = assets::embedded_web_assets();
  std::optional<framework::AppContext> context;
  std::string failure;
  auto thread = platform::run_on_thread_with_stack(kContextStackBytes, "tuvimo-context", [&] {
    auto built = context::build_app_context(assets);
    if (!built) {
      failure = built.error();
      throw std::runtime_error(built.error());
    }
    context = std::move(*built);
  });
  if (!thread) {
    if (thread.error() == platform::ThreadFailure::CannotCreate) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
      std::abort();
    }
    std::fprintf(stderr, "[App] the generated application context failed during its creation: %s\n",
                 failure.empty() ? "internal failure" : failure.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }

  framework::startup_mark("context built");
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "[App] error while building the application: %s\n", app.error().c_str());
    std::abort();
  }
  (*app)->run(on_run_event);
  std::unreachable();
}

}  // namespace tuvimo::app
