#pragma once
// Process-wide flags of the loopback audio capture, read by its capture threads.

#include <atomic>

namespace tuvimo::loopback_audio {

struct LoopbackFlags {
  std::atomic<bool> running{false};
  std::atomic<bool> stop_requested{false};
};

LoopbackFlags& loopback_flags();

}  // namespace tuvimo::loopback_audio
