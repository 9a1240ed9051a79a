// Qt's headers before X11's, whose macros (None, Bool, Status) would clash with them.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <cstdlib>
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

// One short call on the session bus; nullopt when the bus or the service cannot answer.
std::optional<QVariant> ask_session_bus(const char* service, const char* path, const char* interface,
                                        const char* method) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                    QString::fromLatin1(interface), QString::fromLatin1(method));
  QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().front();
}

}  // namespace

std::unique_ptr<IdleTime> make_system_idle_time() {
  std::vector<IdleSource> sources;
  // GNOME (Wayland and X11): the compositor's own clock, in milliseconds.
  sources.push_back({"mutter", []() -> std::optional<std::uint64_t> {
                       auto value = ask_session_bus("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                                    "org.gnome.Mutter.IdleMonitor", "GetIdletime");
                       bool ok = false;
                       const qulonglong ms = value ? value->toULongLong(&ok) : 0;
                       return ok ? std::optional<std::uint64_t>(ms) : std::nullopt;
                     }});
  // The freedesktop screen saver service answers whole seconds.
  sources.push_back({"screensaver", []() -> std::optional<std::uint64_t> {
                       auto value = ask_session_bus("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                    "org.freedesktop.ScreenSaver", "GetSessionIdleTime");
                       bool ok = false;
                       const uint seconds = value ? value->toUInt(&ok) : 0;
                       return ok ? std::optional<std::uint64_t>(std::uint64_t{seconds} * 1000) : std::nullopt;
                     }});
  if (is_x11_session(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"))) {
    auto x11 = std::make_shared<X11IdleTime>();
    sources.push_back({"x11", [x11]() -> std::optional<std::uint64_t> { return x11->idle_ms(); }});
  }
  return make_idle_time_chain(std::move(sources));
}

}  // namespace tuvimo::platform
