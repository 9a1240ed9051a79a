#include "app/tray/tray_test_hooks.h"

#include "app/setup.h"
#include "app/tray/tray_menu.h"

namespace tuvimo::app::tray {
namespace {

const char* kind_name(platform::MenuEntryKind kind) {
  switch (kind) {
    case platform::MenuEntryKind::Item: return "item";
    case platform::MenuEntryKind::CheckItem: return "check";
    case platform::MenuEntryKind::Separator: return "separator";
    case platform::MenuEntryKind::Submenu: return "submenu";
  }
  return "";
}

framework::Json describe(const std::vector<platform::MenuEntryState>& entries) {
  framework::Json out = framework::Json::array();
  for (const auto& e : entries) {
    framework::Json entry = {{"kind", kind_name(e.kind)}, {"id", e.id}, {"text", e.text},
                             {"enabled", e.enabled}, {"checked", e.checked}};
    if (e.kind == platform::MenuEntryKind::Submenu) entry["children"] = describe(e.children);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

bool handle_tray_test_command(framework::Invocation& invocation) {
  const auto* args = std::get_if<framework::Json>(&invocation.body);
  if (invocation.command == "tuvimo_test_tray_state") {
    auto* tray = system_tray();
    auto icon = tray ? tray->icon(kTrayIconId) : std::nullopt;
    if (!icon) {
      (void)invocation.responder->resolve(nullptr);
      return true;
    }
    (void)invocation.responder->resolve({{"id", icon->id},
                                         {"tooltip", icon->tooltip},
                                         {"visible", icon->visible},
                                         {"menuOnLeftClick", icon->menu_on_left_click},
                                         {"menu", describe(icon->menu)}});
    return true;
  }
  if (invocation.command == "tuvimo_test_tray_activate") {
    auto* tray = system_tray();
    const std::string id = args && args->is_object() ? args->value("id", "") : "";
    // Answered first: choosing "quit" ends the process.
    const bool found = tray && tray->icon(kTrayIconId);
    (void)invocation.responder->resolve(found);
    if (found) tray->activate(kTrayIconId, id);
    return true;
  }
  return false;
}

}  // namespace tuvimo::app::tray
