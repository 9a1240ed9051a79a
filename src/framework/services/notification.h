#pragma once
// Notifications ("plugin:notification|…") on the desktop's notification server, and the page
// script that turns the page's Notification constructor into calls of this service.

#include <memory>
#include <string>

#include "framework/application.h"
#include "platform/desktop_notifications.h"

namespace tuvimo::framework::services {

// The page script: `new Notification(title, options)` sends {…options, title} (only {title} when
// the options are a text) to "plugin:notification|notify" and shows nothing in the page; the
// permission is read-only for the page and starts "granted" inside the desktop shell.
std::string notification_page_script();

// The notification of a notify call's `options` ({title, body?, icon?} or a title text).
std::expected<platform::DesktopNotification, std::string> read_notification(const Json& args,
                                                                             const std::string& command_key);

PluginSetup make_notification_service(std::shared_ptr<platform::DesktopNotifications> server);

}  // namespace tuvimo::framework::services
