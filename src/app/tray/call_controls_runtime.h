#pragma once
// The tray menu's handles that the call controls update later; the records are the call
// controls' own.

#include "call_controls/runtime.h"

namespace tuvimo::app::tray {

using call_controls::call_controls_runtime;
using call_controls::CallControlsRecord;
using call_controls::CallControlsRuntime;

}  // namespace tuvimo::app::tray
