#include "audio_window/audio_window.h"

#include <cmath>
#include <cstdio>

namespace tuvimo::audio_window {

framework::WindowConfig window_config(double height) {
  framework::WindowConfig config;
  config.label = std::string(kWindowLabel);
  config.url = "index.html";
  config.title = "Tuvimo — audio";
  config.width = 600;
  config.height = height;
  config.min_width = 280;
  config.min_height = height;
  config.max_width = 1600;
  config.max_height = 640;
  // Centred until `main` moves it over the player bar.
  config.center = true;
  config.resizable = true;
  config.decorations = false;
  config.shadow = false;
  config.transparent = true;
  config.always_on_top = true;
  config.skip_taskbar = true;
  config.visible = false;
  config.focus = false;
  return config;
}

WindowResult check_request(std::string_view caller_label, double height) {
  if (caller_label.empty()) return std::unexpected(std::string("current webview is not a WebviewWindow"));
  if (caller_label != "main") return std::unexpected(std::string("Invalid audio player request"));
  if (!std::isfinite(height) || height < kMinHeight || height > kMaxHeight) {
    return std::unexpected(std::string("Invalid audio player size"));
  }
  return {};
}

WindowResult replace_window(framework::Application& app, double height, platform::WindowBorder& border) {
  if (framework::Window* earlier = app.window(kWindowLabel)) {
    earlier->destroy();
    if (app.window(kWindowLabel)) return std::unexpected(std::string("the earlier audio player window is still open"));
  }
  auto made = app.create_window(window_config(height));
  if (!made) return std::unexpected(made.error());
  if (auto handle = (*made)->native_handle()) {
    if (auto cleared = border.clear_border_colour(*handle); !cleared) {
      std::fprintf(stderr, "[AudioWindow] border colour not cleared: %s\n", cleared.error().c_str());
    }
  }
  return {};
}

void destroy_window(framework::Application& app) {
  if (framework::Window* player = app.window(kWindowLabel)) player->destroy();
}

AudioWindowFeature::AudioWindowFeature(std::unique_ptr<platform::WindowBorder> border) : border_(std::move(border)) {}

void AudioWindowFeature::attach(framework::Application& app) { app_ = &app; }

void AudioWindowFeature::create(std::string caller_label, double height, WindowDone done) {
  if (auto checked = check_request(caller_label, height); !checked) {
    done(std::move(checked));
    return;
  }
  if (!app_) {
    done(std::unexpected(std::string("the window service is not ready")));
    return;
  }
  framework::Application& app = *app_;
  run_on_main_holding(
      audio_window_creation_lock(), app.runtime(),
      [&app, height, border = border_.get()] { return replace_window(app, height, *border); }, std::move(done));
}

}  // namespace tuvimo::audio_window
