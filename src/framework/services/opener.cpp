#include "framework/services/opener.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/services/service_args.h"

namespace tuvimo::framework::services {
namespace {

// Outside addresses leave our pages only after the page's own question (the web client's
// `openExternalUrl`, registered with setHandler): link clicks (plain, target "_blank", modified,
// middle) and window.open. Before a handler is registered nothing leaves. `openConfirmed` is
// the page's way out once the user has agreed (it takes the new-window path to the opener).
constexpr char kLinkClicks[] = R"js((function () {
  'use strict';
  if (window.__TUVIMO_OUTSIDE_ADDRESSES__) return;
  var OUTSIDE = ['http:', 'https:', 'mailto:', 'tel:'];
  var nativeOpen = window.open;
  var handler = null;
  function outsideAddress(address) {
    var url;
    try { url = new URL(String(address), location.href); } catch (e) { return null; }
    if (OUTSIDE.indexOf(url.protocol) < 0 || url.origin === location.origin) return null;
    return url.href;
  }
  function ask(href) {
    if (!handler) { console.warn('[Opener] no page handler for outside addresses; not opened'); return; }
    try {
      var asked = handler(href);
      if (asked && typeof asked.catch === 'function') asked.catch(function () {});
    } catch (e) { console.error('[Opener] the page handler failed:', e); }
  }
  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A') return node;
    }
    return null;
  }
  function onClick(event) {
    if (event.defaultPrevented || event.metaKey || event.altKey) return;
    if (event.type === 'click' ? event.button !== 0 : event.button !== 1) return;
    var link = linkOf(event);
    if (!link || !link.href) return;
    var href = outsideAddress(link.href);
    if (!href) return;
    event.preventDefault();
    ask(href);
  }
  window.addEventListener('click', onClick);
  window.addEventListener('auxclick', onClick);
  window.open = function (address, target, features) {
    var href = address === undefined ? null : outsideAddress(address);
    if (!href) return nativeOpen.apply(window, arguments);
    ask(href);
    return null;
  };
  Object.defineProperty(window, '__TUVIMO_OUTSIDE_ADDRESSES__', {
    value: Object.freeze({
      setHandler: function (fn) { handler = typeof fn === 'function' ? fn : null; },
      openConfirmed: function (address) {
        var href = outsideAddress(address);
        if (href) nativeOpen.call(window, href, '_blank', 'noopener,noreferrer');
      },
    }),
  });
})();
)js";

std::string log_address(std::string_view url) {
  // Addresses can carry tokens in their query; the log keeps the part before it.
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

}  // namespace

std::expected<void, std::string> open_allowed_url(const UrlAllowed& allowed, platform::UrlLauncher& launcher,
                                                  std::string_view url) {
  if (!allowed || !allowed(url)) return std::unexpected("Not allowed to open url " + std::string(url));
  return launcher.open(url);
}

std::string link_click_script() { return kLinkClicks; }

PluginSetup make_opener_service(std::shared_ptr<platform::UrlLauncher> launcher,
                                std::shared_ptr<platform::FileManager> file_manager) {
  return [launcher, file_manager](Application& app) -> std::expected<void, std::string> {
    auto access = app.context().access;
    UrlAllowed allowed = [access](std::string_view url) { return access && access->opener_url_allowed(url); };
    app.add_page_script("tuvimo-opener-links", link_click_script());
    // window.open and target=_blank from any page: the browser, never an in-app webview.
    app.set_new_window_handler([allowed, launcher](const std::string& url) {
      if (auto opened = open_allowed_url(allowed, *launcher, url); !opened) {
        std::fprintf(stderr, "[Opener] new window not opened (%s): %s\n", log_address(url).c_str(),
                     opened.error().c_str());
      }
    });
    app.add_service_command("plugin:opener|open_url", [allowed, launcher](Invocation& invocation, const Json& args) {
      auto url = string_arg(args, invocation.command, "url");
      if (!url) {
        (void)invocation.responder->reject(url.error());
        return;
      }
      if (const Json* with = arg(args, "with"); with && !with->is_null()) {
        (void)invocation.responder->reject(std::string("opening with a chosen program is not supported"));
        return;
      }
      auto opened = open_allowed_url(allowed, *launcher, *url);
      (void)invocation.responder->reply(opened ? std::expected<Json, std::string>(nullptr)
                                               : std::unexpected(opened.error()));
    });
    app.add_service_command("plugin:opener|reveal_item_in_dir", [file_manager](Invocation& invocation,
                                                                               const Json& args) {
      std::vector<std::string> paths;
      const Json* list = arg(args, "paths");
      if (list && list->is_array()) {
        for (const auto& p : *list) {
          if (!p.is_string()) {
            paths.clear();
            break;
          }
          paths.push_back(p.get<std::string>());
        }
      } else if (const Json* one = arg(args, "path"); one && one->is_string()) {
        paths.push_back(one->get<std::string>());
      }
      if (paths.empty()) {
        (void)invocation.responder->reject(invalid_args(invocation.command, "paths", "expected a list of paths"));
        return;
      }
      for (const auto& p : paths) {
        std::error_code error;
        if (p.empty() || p.front() != '/' || !std::filesystem::exists(p, error)) {
          (void)invocation.responder->reject("Failed to reveal " + p + ": no such file");
          return;
        }
      }
      auto shown = file_manager->reveal(paths);
      (void)invocation.responder->reply(shown ? std::expected<Json, std::string>(nullptr)
                                              : std::unexpected(shown.error()));
    });
    return {};
  };
}

}  // namespace tuvimo::framework::services
