#pragma once
// AudioLoopback for tests: scripted opens (a delay, an error) and captures that play scripted
// wake-ups of packets, one wake-up per wait, then wait out their time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_loopback.h"

namespace tuvimo::platform::fake {

struct FakePacket {
  std::vector<std::int16_t> samples;
  std::uint32_t frames = 0;  // as reported, whatever the samples hold
  bool silent = false;
};

// `frames` stereo frames, each sample `value`.
FakePacket frames_of(std::uint32_t frames, std::int16_t value);

class FakeAudioLoopback final : public AudioLoopback {
 public:
  bool available() override { return available_flag.load(); }
  std::expected<std::unique_ptr<LoopbackCapture>, std::string> open(const LoopbackSpec& spec,
                                                                   std::chrono::milliseconds connect_timeout) override;
  std::vector<std::uint32_t> marked_players(const std::string&, const std::string&) override;

  void script(std::vector<std::vector<FakePacket>> wakeups);
  std::vector<LoopbackSpec> opened() const;

  std::atomic<bool> available_flag{true};
  std::atomic<int> open_captures{0};  // captures not yet stopped
  // Set before a start.
  std::chrono::milliseconds open_delay{0};
  std::optional<std::string> open_error;
  // Every wait gives a wake-up with this packet once the script is played (empty: none).
  std::optional<FakePacket> endless;
  std::vector<std::uint32_t> marked;

 private:
  friend class FakeLoopbackCapture;
  mutable std::mutex mutex_;
  std::vector<std::vector<FakePacket>> wakeups_;
  std::vector<LoopbackSpec> opened_;
};

}  // namespace tuvimo::platform::fake
