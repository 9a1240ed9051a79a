#include "framework/services/notification.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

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

namespace {

// Clickable notifications: those sent with a registered action type get a "default" action, and
// its click reaches the page's "actionPerformed" listeners with the notification and its `extra`.
class NotificationActions {
 public:
  // The registered types, by id (the last registration of an id holds).
  void register_types(const Json& types) {
    std::lock_guard lock(mutex_);
    for (const auto& type : types) types_[type.at("id").get<std::string>()] = type;
  }
  // The label of a type's "default" action: the title of its first action; none when the type
  // is not registered.
  std::optional<std::string> default_label(const std::string& type_id) const {
    std::lock_guard lock(mutex_);
    auto it = types_.find(type_id);
    if (it == types_.end()) return std::nullopt;
    const Json& actions = it->second.value("actions", Json::array());
    if (actions.is_array() && !actions.empty() && actions.front().is_object()) {
      if (auto title = actions.front().find("title"); title != actions.front().end() && title->is_string()) {
        return title->get<std::string>();
      }
    }
    return std::string();
  }
  void remember(std::uint32_t id, Json notification) {
    std::lock_guard lock(mutex_);
    if (!shown_.contains(id)) order_.push_back(id);
    shown_[id] = std::move(notification);
    while (order_.size() > kRemembered) {
      shown_.erase(order_.front());
      order_.pop_front();
    }
  }
  void forget(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    if (shown_.erase(id)) order_.erase(std::find(order_.begin(), order_.end(), id));
  }
  // The notification a click of ours belongs to, taken out; none for anyone else's id.
  std::optional<Json> take(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = shown_.find(id);
    if (it == shown_.end()) return std::nullopt;
    Json notification = std::move(it->second);
    shown_.erase(it);
    order_.erase(std::find(order_.begin(), order_.end(), id));
    return notification;
  }
  void add_listener(const std::string& event, std::shared_ptr<Channel> channel) {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(event, std::move(channel));
  }
  void remove_listener(const std::string& event, std::uint32_t channel_id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const auto& l) { return l.first == event && l.second->id() == channel_id; });
  }
  // Sends to every listener of the event; a page that is gone drops its listener.
  void deliver(const std::string& event, const Json& payload) {
    std::vector<std::shared_ptr<Channel>> targets;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [name, channel] : listeners_) {
        if (name == event) targets.push_back(channel);
      }
    }
    for (const auto& channel : targets) {
      if (channel->send_json(payload)) continue;
      std::lock_guard lock(mutex_);
      std::erase_if(listeners_, [&](const auto& l) { return l.second == channel; });
    }
  }

 private:
  static constexpr std::size_t kRemembered = 100;
  mutable std::mutex mutex_;
  std::map<std::string, Json> types_;
  std::map<std::uint32_t, Json> shown_;
  std::deque<std::uint32_t> order_;
  std::vector<std::pair<std::string, std::shared_ptr<Channel>>> listeners_;
};

Read<Json> read_action_types(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  for (const auto& type : value) {
    if (!type.is_object()) return std::unexpected(invalid_type(type, "struct ActionType"));
    auto id = type.find("id");
    if (id == type.end()) return std::unexpected(missing_field("id"));
    if (!id->is_string()) return std::unexpected(invalid_type(*id, "a string"));
  }
  return value;
}

// What the page gets back of a clicked notification: the options it sent, with the server's id.
Json clicked_notification(const Json& options, std::uint32_t id) {
  Json notification = options.is_object() ? options : Json{{"title", options}};
  notification["id"] = id;
  return notification;
}

void raise_main(Application& app, const std::string& token) {
  if (auto* main = app.window("main")) {
    main->show();
    main->unminimize();
    if (token.empty()) main->set_focus();
    else main->activate(token);
  }
}

}  // namespace

PluginSetup make_notification_service(std::shared_ptr<platform::DesktopNotifications> server) {
  return [server](Application& app) -> std::expected<void, std::string> {
    app.add_page_script("tuvimo-page-notifications", notification_page_script());
    const std::string app_name = app.context().config.product_name;
    const std::string desktop_entry = app.context().config.identifier;
    auto& runtime = app.runtime();
    auto actions = std::make_shared<NotificationActions>();
    platform::DesktopNotificationEvents events;
    events.action_invoked = [actions, &app](std::uint32_t id, const std::string& key, const std::string& token) {
      if (key != "default") return;
      auto notification = actions->take(id);
      if (!notification) return;
      app.runtime().post_to_main([&app, token] { raise_main(app, token); });
      actions->deliver("actionPerformed", Json{{"actionId", "tap"}, {"notification", std::move(*notification)}});
    };
    events.closed = [actions](std::uint32_t id) { actions->forget(id); };
    server->set_events(std::move(events));

    app.add_service_command("plugin:notification|notify", [server, app_name, desktop_entry, actions, &runtime](
                                                              Invocation& invocation, const Json& args) {
      auto notification = read_notification(args, invocation.command);
      if (!notification) {
        (void)invocation.responder->reject(notification.error());
        return;
      }
      notification->app_name = app_name;
      notification->desktop_entry = desktop_entry;
      const Json& options = args.at("options");
      std::optional<Json> clickable;
      if (options.is_object()) {
        if (auto type = options.find("actionTypeId"); type != options.end() && type->is_string()) {
          if (auto label = actions->default_label(*type)) {
            notification->actions.emplace_back("default", *label);
            clickable = options;
          }
        }
      }
      runtime.spawn_blocking([server, actions, clickable = std::move(clickable), n = std::move(*notification),
                              responder = invocation.responder] {
        // Remembered before the server's signals for the id are handed on: a click can come
        // right after the server's answer.
        auto shown = server->notify(n, [&](std::uint32_t id) {
          if (clickable) actions->remember(id, clicked_notification(*clickable, id));
        });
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
    app.add_service_command("plugin:notification|register_action_types", [actions](Invocation& invocation,
                                                                                   const Json& args) {
      auto types = ArgReader(invocation.command, args).required("types", read_action_types);
      if (!types) {
        (void)invocation.responder->reject(types.error());
        return;
      }
      actions->register_types(*types);
      (void)invocation.responder->resolve(nullptr);
    });
    // The desktop's server has no channels: none are listed, and a created one is accepted.
    app.add_service_command("plugin:notification|list_channels", [](Invocation& invocation, const Json&) {
      (void)invocation.responder->resolve(Json::array());
    });
    app.add_service_command("plugin:notification|create_channel", [](Invocation& invocation, const Json&) {
      (void)invocation.responder->resolve(nullptr);
    });
    app.add_service_command("plugin:notification|register_listener", [actions](Invocation& invocation,
                                                                               const Json& args) {
      auto event = string_arg(args, invocation.command, "event");
      if (!event) {
        (void)invocation.responder->reject(event.error());
        return;
      }
      auto id = channel_arg(args, invocation.command, "handler");
      if (id && !*id) id = std::unexpected(ArgReader(invocation.command, args).string("handler").error());
      if (!id) {
        (void)invocation.responder->reject(id.error());
        return;
      }
      auto channel = invocation.open_channel ? invocation.open_channel(**id) : nullptr;
      if (!channel) {
        (void)invocation.responder->reject(
            invalid_args(invocation.command, "handler", "channel " + std::to_string(**id) + " is not open"));
        return;
      }
      actions->add_listener(*event, std::move(channel));
      (void)invocation.responder->resolve(nullptr);
    });
    app.add_service_command("plugin:notification|remove_listener", [actions](Invocation& invocation,
                                                                             const Json& args) {
      auto event = string_arg(args, invocation.command, "event");
      auto id = ArgReader(invocation.command, args).u32("channelId");
      if (!event || !id) {
        (void)invocation.responder->reject(!event ? event.error() : id.error());
        return;
      }
      actions->remove_listener(*event, *id);
      (void)invocation.responder->resolve(nullptr);
    });
    return {};
  };
}

}  // namespace tuvimo::framework::services
