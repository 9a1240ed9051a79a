#include "screen_capture/capture_end.h"

#include <nlohmann/json.hpp>

namespace tuvimo::screen_capture {

std::string capture_ended_payload(const ScreenCaptureEnded& ended) {
  nlohmann::ordered_json payload;
  payload["reason"] = ended.reason;
  payload["message"] = ended.message ? nlohmann::ordered_json(*ended.message) : nlohmann::ordered_json(nullptr);
  return payload.dump();
}

}  // namespace tuvimo::screen_capture
