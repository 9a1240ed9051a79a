#include "context/access/grant_table.h"

#include <algorithm>

namespace tuvimo::context::access {
namespace {

using sv = std::string_view;

enum class ScopeWith { None, HttpFetchList };

struct PermissionRef {
  sv identifier;  // "<service>:<permission or set>"
  ScopeWith scope = ScopeWith::None;
};

struct Capability {
  sv identifier;
  std::span<const sv> windows;
  std::span<const PermissionRef> permissions;
};

constexpr sv kMainWindow[] = {"main"};
constexpr sv kMessageMenuWindows[] = {"message-menu-*"};
constexpr sv kFloatingAudioWindow[] = {"floating-audio-player"};

// "main": the core and service default sets, and the window changes the web client makes itself
// (its own title bar, the badge, the window's title naming the view, moving and sizing).
constexpr PermissionRef kDesktop[] = {
    {"core:default"},
    {"autostart:default"},
    {"deep-link:default"},
    {"http:default", ScopeWith::HttpFetchList},
    {"notification:default"},
    {"opener:default"},
    {"updater:default"},
    {"core:window:allow-close"},
    {"core:window:allow-destroy"},
    {"core:window:allow-hide"},
    {"core:window:allow-maximize"},
    {"core:window:allow-minimize"},
    {"core:window:allow-set-always-on-top"},
    {"core:window:allow-set-badge-count"},
    {"core:window:allow-set-focus"},
    {"core:window:allow-set-min-size"},
    {"core:window:allow-set-overlay-icon"},
    {"core:window:allow-set-position"},
    {"core:window:allow-set-size"},
    {"core:window:allow-set-title"},
    {"core:window:allow-show"},
    {"core:window:allow-start-dragging"},
    {"core:window:allow-toggle-maximize"},
    {"core:window:allow-unmaximize"},
    {"core:window:allow-unminimize"},
};

// The extra windows only render and report; the shell moves, shows and closes them.
constexpr PermissionRef kDesktopMessageMenu[] = {{"core:event:default"}, {"core:window:default"}};
constexpr PermissionRef kFloatingAudio[] = {
    {"core:event:default"},
    {"core:window:default"},
    {"core:window:allow-start-dragging"},
    {"core:window:allow-start-resize-dragging"},
};

// The "mobile" capability of the configuration targets the mobile builds and adds nothing here.
constexpr Capability kCapabilities[] = {
    {"desktop", kMainWindow, kDesktop},
    {"desktop-message-menu", kMessageMenuWindows, kDesktopMessageMenu},
    {"floating-audio", kFloatingAudioWindow, kFloatingAudio},
};

struct Resolved {
  const ServicePermissions* service;
  const PermissionEntry* entry;
};

const ServicePermissions* find_service(std::span<const ServicePermissions> vocabulary, sv name) {
  for (const ServicePermissions& service : vocabulary) {
    if (service.service == name) return &service;
  }
  return nullptr;
}

// A reference to a permission or a default set, resolved to permissions in set order.
std::expected<void, std::string> resolve(std::span<const ServicePermissions> vocabulary, sv reference,
                                         std::vector<Resolved>& out) {
  std::size_t colon = reference.rfind(':');
  if (colon == sv::npos) return std::unexpected("unknown permission " + std::string(reference));
  const ServicePermissions* service = find_service(vocabulary, reference.substr(0, colon));
  sv id = reference.substr(colon + 1);
  if (!service) return std::unexpected("unknown service in " + std::string(reference));
  if (id == service->default_set.identifier) {
    for (const std::string& member : service->default_set.permissions) {
      // A member naming another service's set ("core:path:default") resolves there.
      auto inner = member.find(':') == std::string::npos
                       ? resolve(vocabulary, service->service + ":" + member, out)
                       : resolve(vocabulary, member, out);
      if (!inner) return inner;
    }
    return {};
  }
  auto it = service->permissions.find(id);
  if (it == service->permissions.end()) return std::unexpected("unknown permission " + std::string(reference));
  out.push_back({service, &it->second});
  return {};
}

std::string service_key_name(sv service) {
  if (service.starts_with("core:")) service.remove_prefix(5);
  return std::string(service);
}

}  // namespace

std::expected<GrantTable, std::string> build_grant_table(std::span<const ServicePermissions> vocabulary,
                                                         const FetchHosts& hosts) {
  GrantTable table;
  const std::vector<Json> fetch_list = url_entries(http_fetch_patterns(hosts));
  std::uint64_t next_scope = 1;

  for (const Capability& capability : kCapabilities) {
    for (const PermissionRef& reference : capability.permissions) {
      std::vector<Resolved> resolved;
      if (auto ok = resolve(vocabulary, reference.identifier, resolved); !ok) return std::unexpected(ok.error());
      for (const Resolved& r : resolved) {
        for (const std::string& command : r.entry->commands_allowed) {
          std::optional<std::uint64_t> scope;
          if (reference.scope == ScopeWith::HttpFetchList) {
            scope = next_scope++;
            table.command_scopes.emplace(*scope, UrlScope{fetch_list, {}});
          }
          for (sv window : capability.windows) {
            table.granted[command_key(r.service->service, command)].push_back(
                CommandGrant{{std::string(window)}, {}, true, scope});
          }
        }
        for (const std::string& command : r.entry->commands_denied) {
          for (sv window : capability.windows) {
            table.denied[command_key(r.service->service, command)].push_back(
                CommandGrant{{std::string(window)}, {}, true, std::nullopt});
          }
        }
        // A permission that names no command lends its scope to the whole service.
        if (r.entry->commands_allowed.empty() && r.entry->commands_denied.empty()) {
          UrlScope& scope = table.service_scopes[service_key_name(r.service->service)];
          if (r.entry->scope_allow) {
            scope.allow.insert(scope.allow.end(), r.entry->scope_allow->begin(), r.entry->scope_allow->end());
          }
          if (r.entry->scope_deny) {
            scope.deny.insert(scope.deny.end(), r.entry->scope_deny->begin(), r.entry->scope_deny->end());
          }
        }
      }
    }
  }
  return table;
}

}  // namespace tuvimo::context::access
