#pragma once
// Our webview application framework: the builder, the running application and its windows.
// No Qt types here, so the app layer and the features stay free of them.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_config.h"
#include "framework/ipc/invocation.h"

namespace tuvimo::framework {

class Application;

enum class RunEventKind { Ready, ExitRequested, Exit, DragEnter, DragOver, Drop, DragLeave };

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  int exit_code = 0;
  std::string window_label;
  std::vector<std::string> paths;  // drag and drop
  double x = 0, y = 0;             // drag position, physical pixels
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
  bool prevent_default = false;  // for CloseRequested: keep the window
};

struct Position {
  double x = 0, y = 0;
};
struct Size {
  double width = 0, height = 0;
};

// A live window. Owned by the application; valid until its Destroyed event.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  // Takes the front for a desktop's activation (a notification's click) with its token.
  virtual void activate(const std::string& activation_token) = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const { return false; }
  virtual bool is_focused() const = 0;
  virtual double scale_factor() const = 0;
  virtual Position outer_position() const = 0;  // physical pixels
  virtual Position inner_position() const = 0;
  virtual Size outer_size() const = 0;
  virtual Size inner_size() const = 0;
  virtual void set_position(Position logical) = 0;
  virtual void set_size(Size logical) = 0;
  virtual void set_title(const std::string& title) = 0;
  // Kept above other windows (the window manager's "above" state) or not.
  virtual void set_always_on_top(bool) {}
  // The smallest size the user may resize to (logical pixels); none lifts the limit.
  virtual void set_min_size(std::optional<Size>) {}
  virtual std::string title() const = 0;
  // Asks the desktop to draw attention to the window (taskbar flash / urgency hint).
  virtual void request_attention() = 0;
  virtual void start_dragging() = 0;
  // Asks to close: runs the close-request handlers, which may keep the window.
  virtual void close() = 0;
  // Destroys at once, without a close request.
  virtual void destroy() = 0;
  // The URL the page currently shows.
  virtual std::string url() const = 0;
  virtual void navigate(const std::string& url) = 0;
  // The window system's id of the top-level window (an X11 window id), when it has one.
  virtual std::optional<std::uint64_t> native_handle() const { return std::nullopt; }
  // The process id of the engine's renderer that draws the page, when one runs.
  virtual std::optional<std::int64_t> renderer_pid() const { return std::nullopt; }
  // Test builds: the page loads again without its scripts and bridge, as a frame that missed them.
  virtual void forget_page_scripts() {}
};

using PluginSetup = std::function<std::expected<void, std::string>(Application&)>;
using SetupHook = std::function<std::expected<void, std::string>(Application&)>;
using WindowEventHandler = std::function<void(Application&, Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(Application&, RunEvent&)>;

class Application {
 public:
  virtual ~Application() = default;

  virtual const AppContext& context() const = 0;
  virtual Runtime& runtime() = 0;
  virtual const std::vector<std::string>& arguments() const = 0;

  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  virtual std::expected<Window*, std::string> create_window(const WindowConfig& config) = 0;

  // Events to the pages' listeners: to every window, or to the one with the label. Callable from
  // any thread; the events of one thread arrive in the order it emitted them. The payload is taken
  // by value: one handed over is moved to the main thread, not copied.
  virtual void emit(std::string_view event, Json payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Native listeners of events that pages emit (listen on the main thread; unlisten anywhere).
  using EventListener = std::function<void(const std::string& source_label, const Json& payload)>;
  virtual int listen(std::string_view event, EventListener listener) = 0;
  virtual void unlisten(int id) = 0;

  // A built-in service command ("plugin:window|is_maximized"); calls reach it after the access check.
  using ServiceCommand = std::function<void(Invocation& invocation, const Json& args)>;
  virtual void add_service_command(std::string key, ServiceCommand command) = 0;

  // A script every page of every window gets at document creation (services' page scripts).
  // Takes effect for windows created afterwards; register in a service's set-up.
  virtual void add_page_script(std::string name, std::string source) = 0;
  // Where pages' requests for a new window (target=_blank, window.open) go; without a handler they
  // are dropped. Never opens an in-app webview.
  virtual void set_new_window_handler(std::function<void(const std::string& url)> handler) = 0;
  // Services that watch windows (their state, their closing) without owning the event handler.
  virtual void observe_window_events(WindowEventHandler observer) = 0;

  // Test builds: drags the local files onto the window and drops them at the point (logical pixels
  // of its client area) from the event loop once the call is answered, as a real drop comes. `Hover`
  // stops before the drop, which a later `Drop` makes, so a test can wait for the page's answer.
  enum class TestDropStage { All, Hover, Drop };
  virtual std::expected<void, std::string> post_test_file_drop(std::string_view label,
                                                               const std::vector<std::string>& paths, double x,
                                                               double y, TestDropStage stage) {
    (void)label, (void)paths, (void)x, (void)y, (void)stage;
    return std::unexpected(std::string("file drops cannot be posted here"));
  }

  // Ends the event loop; the process exits with the code.
  virtual void exit(int code) = 0;

  // Runs the event loop until exit; then ends the process. Never returns.
  [[noreturn]] virtual void run(RunEventHandler handler) = 0;
};

class Builder {
 public:
  Builder(int& argc, char** argv);
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Services are set up in registration order when the application is built; a name twice is a
  // programming error.
  Builder& plugin(std::string name, PluginSetup setup);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& invoke_handler(CommandHandler handler);

  std::expected<std::unique_ptr<Application>, std::string> build(AppContext context);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tuvimo::framework
