#include "call_controls/runtime.h"

namespace tuvimo::call_controls {

CallControlsRecord& call_controls_runtime() {
  static CallControlsRecord record;
  return record;
}

DeviceMenuIds& device_menu_ids() {
  static DeviceMenuIds ids;
  return ids;
}

LastState& last_call_state() {
  static LastState last;
  return last;
}

}  // namespace tuvimo::call_controls
