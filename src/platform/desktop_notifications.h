#pragma once
// Notifications through the desktop's notification server (org.freedesktop.Notifications).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuvimo::platform {

struct DesktopNotification {
  std::string app_name;       // who sends it, as the server shows it
  std::string title;          // the summary line
  std::string body;
  std::string icon;           // an icon name or file:// address, "" for none
  std::string desktop_entry;  // the sender's desktop file name without ".desktop", "" for none
  // Actions as (key, label); the key "default" is a click on the notification itself.
  std::vector<std::pair<std::string, std::string>> actions;
};

// What the server reports of the notifications it shows, by the id notify answered. Called on
// the thread that created the server object, for every id: the listener keeps to its own.
struct DesktopNotificationEvents {
  // An action was invoked; the token is the desktop's permission to take the front ("" if none).
  std::function<void(std::uint32_t id, const std::string& key, const std::string& activation_token)> action_invoked;
  std::function<void(std::uint32_t id)> closed;
};

class DesktopNotifications {
 public:
  virtual ~DesktopNotifications() = default;
  // Hands the notification to the server and waits for its answer (a few seconds at most); safe
  // from any thread. Answers the server's id of the notification; `recorded`, when given, gets
  // that id first, before any event for it is reported (a click can follow the answer at once).
  virtual std::expected<std::uint32_t, std::string> notify(
      const DesktopNotification& notification, const std::function<void(std::uint32_t id)>& recorded = {}) = 0;
  // Set once, before the first notify.
  virtual void set_events(DesktopNotificationEvents events) = 0;
};

// A server with "body-markup" reads the body as markup: `&`, `<` and `>` of a plain text are
// escaped so that a message's text shows as written and cannot style or link anything.
std::string escape_body_markup(std::string_view text);

// The session bus's notification server.
std::unique_ptr<DesktopNotifications> make_system_desktop_notifications();

}  // namespace tuvimo::platform
