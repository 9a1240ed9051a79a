#include "framework/services/notification.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "framework/services/service_args.h"

namespace tuvimo::framework::services {
namespace {

constexpr char kPageNotifications[] = R"js((function () {
  'use strict';
  if (window.__TUVIMO_PAGE_NOTIFICATIONS__) return;
  Object.defineProperty(window, '__TUVIMO_PAGE_NOTIFICATIONS__', { value: true });
  // Inside the desktop shell notifications are allowed from the start.
  var permission = 'granted';
  function invoke(cmd, args) {
    var internals = window.__TUVIMO_INTERNALS__;
    if (!internals) return Promise.reject('the shell script interface is not available');
    return internals.invoke(cmd, args);
  }
  function sendNotification(options) {
    return invoke('plugin:notification|notify', { options: options });
  }
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      var text = String(title);
      var record = typeof options === 'string' ? { title: text } : Object.assign({}, options || {}, { title: text });
      this.title = text;
      this.body = record.body === undefined ? '' : String(record.body);
      this.tag = record.tag === undefined ? '' : String(record.tag);
      this.icon = record.icon === undefined ? '' : String(record.icon);
      this.data = record.data === undefined ? null : record.data;
      this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
      sendNotification(record).catch(function (e) { console.warn('[Notification] not shown:', e); });
    }
    close() {}
    static requestPermission(callback) {
      return invoke('plugin:notification|request_permission', {}).then(function (answer) {
        permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
        if (typeof callback === 'function') callback(permission);
        return permission;
      });
    }
  }
  Object.defineProperty(Notification, 'permission', { enumerable: true, get: function () { return permission; } });
  Object.defineProperty(Notification, 'maxActions', { enumerable: true, get: function () { return 0; } });
  window.Notification = Notification;
})();
)js";

bool plain_icon_name(const std::string& s) {
  return !s.empty() && s.size() <= 128 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
}

}  // namespace

std::string notification_page_script() { return kPageNotifications; }

std::expected<platform::DesktopNotification, std::string> read_notification(const Json& args,
                                                                             const std::string& command_key) {
  auto read = ArgReader(command_key, args).required("options", [](const Json& v) -> Read<const Json*> { return &v; });
  if (!read) return std::unexpected(std::move(read.error()));
  const Json* options = *read;
  platform::DesktopNotification n;
  if (options->is_string()) {
    n.title = options->get<std::string>();
    return n;
  }
  if (!options->is_object()) return std::unexpected(invalid_args(command_key, "options", invalid_type(*options, "struct NotificationOptions")));
  auto title = options->find("title");
  if (title == options->end() || !title->is_string()) {
    return std::unexpected(invalid_args(command_key, "options", "missing field `title`"));
  }
  n.title = *title;
  if (auto body = options->find("body"); body != options->end() && body->is_string()) n.body = *body;
  // Only icon names go to the server: it would fetch or open addresses and paths itself.
  if (auto icon = options->find("icon"); icon != options->end() && icon->is_string() && plain_icon_name(*icon)) {
    n.icon = *icon;
  }
  return n;
}

PluginSetup make_notification_service(std::shared_ptr<platform::DesktopNotifications> server) {
  return [server](Application& app) -> std::expected<void, std::string> {
    app.add_page_script("tuvimo-page-notifications", notification_page_script());
    const std::string app_name = app.context().config.product_name;
    const std::string desktop_entry = app.context().config.identifier;
    auto& runtime = app.runtime();
    app.add_service_command("plugin:notification|notify", [server, app_name, desktop_entry, &runtime](
                                                              Invocation& invocation, const Json& args) {
      auto notification = read_notification(args, invocation.command);
      if (!notification) {
        (void)invocation.responder->reject(notification.error());
        return;
      }
      notification->app_name = app_name;
      notification->desktop_entry = desktop_entry;
      runtime.spawn_blocking([server, n = std::move(*notification), responder = invocation.responder] {
        auto shown = server->notify(n);
        if (!shown) {
          std::fprintf(stderr, "[Notification] not shown: %s\n", shown.error().c_str());
          (void)responder->reject(shown.error());
          return;
        }
        (void)responder->resolve(nullptr);
      });
    });
    // The desktop asks nobody: notifications are allowed.
    app.add_service_command("plugin:notification|is_permission_granted", [](Invocation& invocation, const Json&) {
      (void)invocation.responder->resolve(true);
    });
    app.add_service_command("plugin:notification|request_permission", [](Invocation& invocation, const Json&) {
      (void)invocation.responder->resolve("granted");
    });
    app.add_service_command("plugin:notification|permission_state", [](Invocation& invocation, const Json&) {
      (void)invocation.responder->resolve("granted");
    });
    return {};
  };
}

}  // namespace tuvimo::framework::services
