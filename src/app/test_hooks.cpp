#include "app/test_hooks.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/args.h"
#include "app/setup.h"
#include "context/access/permission_vocabulary.h"
#include "app/tray/tray_test_hooks.h"
#ifdef TUVIMO_TEST_BUILD
#include "platform/fake/fake_capture_binding.h"
#endif
#include "screen_capture/capture_session.h"

namespace tuvimo::app {
namespace {

bool hooks_enabled() {
#ifdef TUVIMO_TEST_BUILD
  const char* on = std::getenv("TUVIMO_TEST_HOOKS");
  return on && *on == '1';
#else
  return false;
#endif
}

// Sends `count` messages of `size` bytes into the channel from a task, each starting with its
// sequence number, then closes it. With `stamp`, bytes 4 to 11 carry the wall-clock time of the
// send in microseconds (a little-endian double), for the page to measure the delivery. With
// `interleave`, each is followed by the JSON message {after: its sequence number}.
void channel_burst(framework::Invocation& inv, framework::Runtime& runtime) {
  commands::ArgReader args(inv);
  auto channel = args.channel("onMessage");
  auto count = args.u32("count");
  auto size = args.u32("size");
  auto stamp = args.optional_bool("stamp");
  auto interleave = args.optional_bool("interleave");
  if (!channel || !count || !size || !stamp || !interleave) {
    (void)inv.responder->reject(!channel ? channel.error() : !count ? count.error() : !size ? size.error()
                                : !stamp ? stamp.error() : interleave.error());
    return;
  }
  const bool stamped = stamp->value_or(false);
  runtime.spawn([channel = *channel, count = *count, size = std::max<std::uint32_t>(*size, stamped ? 12 : 4), stamped,
                 mixed = interleave->value_or(false), responder = inv.responder] {
    std::vector<std::uint8_t> message(size, 0xAB);
    for (std::uint32_t i = 0; i < count; ++i) {
      message[0] = i >> 24 & 0xFF;
      message[1] = i >> 16 & 0xFF;
      message[2] = i >> 8 & 0xFF;
      message[3] = i & 0xFF;
      if (stamped) {
        const double micros = std::chrono::duration<double, std::micro>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
        std::memcpy(message.data() + 4, &micros, sizeof micros);
      }
      if (!channel->send_bytes(message)) break;
      if (mixed && !channel->send_json(framework::Json{{"after", i}})) break;
    }
    channel->close();
    (void)responder->resolve(count);
  });
}

// Drops local files on a window as the desktop would: the page gets the drag-drop events and may
// read the files afterwards.
void post_file_drop(framework::Invocation& inv) {
  commands::ArgReader args(inv);
  auto label = args.string("label");
  auto paths = args.string_list("paths");
  auto x = args.number("x");
  auto y = args.number("y");
  auto stage_name = args.optional_string("stage");
  if (!label || !paths || !x || !y || !stage_name) {
    (void)inv.responder->reject(!label ? label.error() : !paths ? paths.error() : !x ? x.error() : !y ? y.error() : stage_name.error());
    return;
  }
  using Stage = framework::Application::TestDropStage;
  const std::string text = stage_name->value_or("all");
  const std::optional<Stage> stage = text == "all"     ? Stage::All
                                     : text == "hover" ? Stage::Hover
                                     : text == "drop"  ? Stage::Drop
                                                       : std::optional<Stage>();
  if (!stage) {
    (void)inv.responder->reject("`stage` must be \"all\", \"hover\" or \"drop\"");
    return;
  }
  auto* app = running_application();
  auto posted = app ? app->post_test_file_drop(*label, *paths, *x, *y, *stage)
                    : std::expected<void, std::string>(std::unexpected(std::string("no application")));
  (void)inv.responder->reply(posted ? std::expected<framework::Json, std::string>(nullptr)
                                    : std::unexpected(posted.error()));
}

// Emits `count` numbered events from a thread of its own, as capture and hotkeys do.
void emit_from_thread(framework::Application& app, framework::Invocation& inv) {
  commands::ArgReader args(inv);
  auto count = args.u32("count");
  if (!count) {
    (void)inv.responder->reject(count.error());
    return;
  }
  std::thread([&app, count = *count, responder = inv.responder] {
    for (std::uint32_t i = 0; i < count; ++i) app.emit("tuvimo-test://numbered", i);
    (void)responder->resolve(count);
  }).detach();
}

}  // namespace

bool handle_test_command(framework::Invocation& inv, framework::Runtime& runtime) {
  if (!hooks_enabled() || !inv.command.starts_with("tuvimo_test_")) return false;
  if (inv.command == "tuvimo_test_channel_burst") {
    channel_burst(inv, runtime);
  } else if (inv.command == "tuvimo_test_task_echo") {
    runtime.spawn([inv_body = inv.body, responder = inv.responder] {
      (void)responder->resolve(std::get_if<framework::Json>(&inv_body) ? std::get<framework::Json>(inv_body)
                                                                       : framework::Json());
    });
  } else if (inv.command == "tuvimo_test_byte_length") {
    // The length of the byte argument `data`, however it came: a byte argument's own cost, with
    // nothing done with the bytes.
    auto data = commands::ArgReader(inv).bytes("data");
    (void)inv.responder->reply(data ? std::expected<framework::Json, std::string>(data->size())
                                    : std::unexpected(std::move(data.error())));
  } else if (inv.command == "tuvimo_test_held_echo") {
    // A call that keeps its message for `ms` before it answers, as a slow command does.
    const auto* body = std::get_if<framework::Json>(&inv.body);
    const auto ms = body && body->is_object() && body->contains("ms") && (*body)["ms"].is_number_unsigned()
                        ? std::min<std::uint64_t>((*body)["ms"].get<std::uint64_t>(), 30'000)
                        : 0;
    std::thread([responder = inv.responder, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      (void)responder->resolve(true);
    }).detach();
  } else if (inv.command == "tuvimo_test_post_file_drop") {
    post_file_drop(inv);
  } else if (inv.command == "tuvimo_test_emit_from_thread" && running_application()) {
    emit_from_thread(*running_application(), inv);
  } else if (inv.command == "tuvimo_test_command_keys") {
    (void)inv.responder->resolve(context::access::all_command_keys(context::access::build_permission_vocabulary()));
  } else if (inv.command == "tuvimo_test_renderer_pid" && running_application()) {
    auto* window = running_application()->window(inv.window_label);
    auto pid = window ? window->renderer_pid() : std::nullopt;
    (void)inv.responder->resolve(pid ? framework::Json(*pid) : framework::Json());
  } else if (inv.command == "tuvimo_test_forget_page_scripts" && running_application()) {
    auto* window = running_application()->window(inv.window_label);
    if (window) window->forget_page_scripts();
    (void)inv.responder->resolve(window != nullptr);
  } else if (tray::handle_tray_test_command(inv)) {
    return true;
  } else {
    return false;
  }
  return true;
}

void install_test_listeners(framework::Application& app) {
  if (!hooks_enabled()) return;
  app.listen("tuvimo-test://ping", [&app](const std::string& source, const framework::Json& payload) {
    app.emit("tuvimo-test://pong", {{"from", source}, {"payload", payload}});
  });
}

void install_test_capture_binding() {
#ifdef TUVIMO_TEST_BUILD
  const char* on = std::getenv("TUVIMO_TEST_CAPTURE");
  if (!on || *on != '1') return;
  platform::fake::FakeCaptureScript script;
  script.build_value = 0xF0004A61;
  script.windows = {42};
  script.monitors = std::vector<platform::CaptureBinding::Monitor>{{1, "FAKE-1"}};
  script.generated_interval = std::chrono::milliseconds(33);
  script.generate = [](std::uint64_t index) {
    constexpr std::uint32_t kWidth = 1280, kHeight = 720, kBar = 24;
    platform::fake::FakeFrame frame = platform::fake::solid_frame(kWidth, kHeight, 0x30405060);
    // A bar that moves down one bar height per frame: one or two bands change each time.
    const std::uint32_t top = static_cast<std::uint32_t>(index * kBar % kHeight);
    for (std::uint32_t y = top; y < std::min(top + kBar, kHeight); ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * kWidth + x) * 4;
        p[0] = 0xF0;
        p[1] = static_cast<std::uint8_t>(x);
        p[2] = static_cast<std::uint8_t>(index);
        p[3] = 0xFF;
      }
    }
    return frame;
  };
  screen_capture::install_capture_binding(std::make_unique<platform::fake::FakeCaptureBinding>(std::move(script)));
#endif
}

}  // namespace tuvimo::app
