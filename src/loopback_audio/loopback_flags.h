#pragma once
// Process-wide flags of the loopback audio capture. `running` and `stop_requested` allow one
// capture at a time and ask it to end; each claim also gets a number, carried by its setup and its
// capture loop, so a loop that missed a stop ends at its next wake-up and never releases a later
// claim.

#include <atomic>
#include <cstdint>
#include <optional>

namespace tuvimo::loopback_audio {

struct LoopbackFlags {
  std::atomic<bool> running{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<std::uint64_t> current_claim{0};  // 0: none
  std::atomic<std::uint64_t> last_claim{0};

  // Exchanges `running` with true; none when a capture was already claimed.
  std::optional<std::uint64_t> claim() {
    if (running.exchange(true)) return std::nullopt;
    stop_requested.exchange(false);
    const std::uint64_t claim = last_claim.fetch_add(1) + 1;
    current_claim.store(claim);
    return claim;
  }
  bool is_current(std::uint64_t claim) const { return current_claim.load() == claim && !stop_requested.load(); }
  // Ends `claim` if it is still the current one; a later claim is left alone.
  void release(std::uint64_t claim) {
    std::uint64_t expected = claim;
    if (current_claim.compare_exchange_strong(expected, 0)) running.store(false);
  }
  // The stop command and the shell's exit: whatever runs ends at its next check.
  void stop() {
    stop_requested.exchange(true);
    current_claim.store(0);
    running.exchange(false);
  }
};

LoopbackFlags& loopback_flags();

}  // namespace tuvimo::loopback_audio
