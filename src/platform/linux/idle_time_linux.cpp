#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/idle_time.h"

namespace tuvimo::platform {
namespace {

// The screen-saver extension keeps the server's own idle clock: the time since the last input
// event of any client's device, synthesised input included.
class X11IdleTime final : public IdleTime {
 public:
  ~X11IdleTime() override {
    if (display_) XCloseDisplay(display_);
  }

  std::optional<std::uint32_t> idle_ms() override {
    std::lock_guard lock(mutex_);
    if (!tried_) {
      tried_ = true;
      open();
    }
    if (!display_ || !extension_) return std::nullopt;
    XScreenSaverInfo info{};
    if (!XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info)) return std::nullopt;
    constexpr unsigned long kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(info.idle > kMax ? kMax : info.idle);
  }

 private:
  void open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      std::fprintf(stderr, "[App] idle time unavailable: no X display\n");
      return;
    }
    int event_base = 0;
    int error_base = 0;
    extension_ = XScreenSaverQueryExtension(display_, &event_base, &error_base) != 0;
    if (!extension_) std::fprintf(stderr, "[App] idle time unavailable: the display has no MIT-SCREEN-SAVER extension\n");
  }

  std::mutex mutex_;
  bool tried_ = false;
  Display* display_ = nullptr;
  bool extension_ = false;
};

}  // namespace

std::unique_ptr<IdleTime> make_system_idle_time() { return std::make_unique<X11IdleTime>(); }

}  // namespace tuvimo::platform
