#pragma once
// Calls of the setup step into parts that are built beside it: each resolves to the part's own
// entry point once that part is in the tree, and to nothing before.

#include "framework/application.h"

#if __has_include("app/crash/crash_hooks.h")
#include "app/crash/crash_hooks.h"
#define TUVIMO_SETUP_HAS_CRASH_HOOKS 1
#endif

namespace tuvimo::app {

// The crash-report folder, the fatal-error hook and the terminate handler.
inline void install_crash_handlers([[maybe_unused]] framework::Application& app) {
#ifdef TUVIMO_SETUP_HAS_CRASH_HOOKS
  crash::setup_crash_reporting(app);
#endif
}

}  // namespace tuvimo::app
