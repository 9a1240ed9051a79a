#pragma once
#include "framework/application.h"

namespace tuvimo::framework {

// Monitor records as pages read them: {name, position, size, scaleFactor, workArea}, physical pixels.
Json monitor_of(const Window& window);
Json primary_monitor();
Json available_monitors();
// The monitor whose area holds the point (physical pixels), or null.
Json monitor_at(double x, double y);

}  // namespace tuvimo::framework
