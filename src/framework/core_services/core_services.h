#pragma once
// The framework's core services for pages: "plugin:window|…", "plugin:webview|…" and
// "plugin:app|…". Event commands are the invoke transport's own.

#include "framework/application.h"

namespace tuvimo::framework {

// Registers the core service commands and forwards window changes to pages as events
// ("tuvimo://window-resized", "tuvimo://window-moved").
void install_core_services(Application& app);

}  // namespace tuvimo::framework
