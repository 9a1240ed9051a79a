#pragma once
// The start-up timeline: with TUVIMO_STARTUP_TIMELINE set, each step of the start writes one line
// "[Startup] <step> at <wall-clock ms>" to standard error, so the steps can be laid beside the
// page's own timing (performance.timeOrigin is wall-clock too). Off, a mark costs one branch.

#include <string_view>

namespace tuvimo::framework {

bool startup_timeline_enabled();
void startup_mark(std::string_view step, std::string_view detail = {});

}  // namespace tuvimo::framework
