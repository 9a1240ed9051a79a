#pragma once
// The crash handlers: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or the end of the
// process through std::terminate leaves one report file in the crash-report folder, and the
// process then ends as it would have without them.

#include <filesystem>
#include <optional>
#include <string>

#include "framework/application.h"

namespace tuvimo::app::crash {

// "crash-reports" in the application's data folder ($XDG_DATA_HOME/<identifier>); nullopt when
// that cannot be resolved. The crash-report folder itself is created with the first report.
std::optional<std::filesystem::path> resolve_crash_report_folder();

// Records the folder and the version text for the reports, prepares everything the signal path
// needs (folder path, texts, buffers, an alternate signal stack for this thread) and installs the
// signal handlers and the terminate handler, keeping the terminate handler installed before,
// which still runs after the report. Once per process; later calls do nothing.
void install_crash_hooks(const std::filesystem::path& folder, std::string app_version);
// As above with the configured version of this build.
void install_crash_hooks(const std::filesystem::path& folder);

// The crash part of the setup step: resolves the folder, installs the hooks with the package
// version, and in test builds arms the crash switch of the environment. Without a resolvable
// folder no handler is installed.
void setup_crash_reporting(framework::Application& app);

}  // namespace tuvimo::app::crash
