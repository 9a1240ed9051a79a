#pragma once
// The incoming-call ring played by the shell: a looped sound with a quieter tail layered on each
// loop boundary, raised along a fixed curve and faded out on stop. One ring thread per ring; the
// process-wide manager starts and stops it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/audio_output.h"

namespace tuvimo::call_audio {

inline constexpr std::uint32_t kRingFullTick = 251;
inline constexpr int kFadeSteps = 12;
inline constexpr std::chrono::milliseconds kRingTick{10};

// The ring channel: one sender, one receiver, the stop message only. A sender that goes away
// without sending ends the ring too.
class RingReceiver {
 public:
  bool try_receive() const;
  struct Shared;
  std::shared_ptr<Shared> shared;
};
class RingSender {
 public:
  RingSender();
  ~RingSender();
  RingSender(RingSender&&) = default;
  RingSender& operator=(RingSender&&) = default;
  // False when the receiving thread has already ended.
  bool send() const;
  RingReceiver receiver() const;

 private:
  std::shared_ptr<RingReceiver::Shared> shared_;
};

struct RingVolumes {
  float loop = 0;
  float tail = 0;
};
// The volumes of tick `t` (advancing it), none from tick 251 on. `tail_playing` lowers the loop
// to 0.98 of its level.
std::optional<RingVolumes> ring_envelope(std::uint32_t& t, bool tail_playing);

struct RingEnvironment {
  platform::AudioOutput* output = nullptr;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  std::function<void(const std::string&)> out_line;  // standard output
  std::function<void(const std::string&)> err_line;  // standard error
};

// The ring thread's body.
void call_audio_thread(const std::string& loop_path, const std::string& tail_path, RingReceiver stop,
                       const RingEnvironment& env);

struct CallAudioOptions {
  RingEnvironment ring;
  // The resource folder's file for a relative path ("sounds/call_loop.mp3"); none when the folder
  // cannot be determined.
  std::function<std::optional<std::filesystem::path>(std::string_view relative)> resolve;
  // Withdraws the "call-" toasts, off the calling thread; not waited for.
  std::function<void()> hide_call_toasts;
};

class CallAudioManager {
 public:
  explicit CallAudioManager(CallAudioOptions options) : options_(std::move(options)) {}
  ~CallAudioManager();
  CallAudioManager(const CallAudioManager&) = delete;
  CallAudioManager& operator=(const CallAudioManager&) = delete;

  std::expected<void, std::string> start_incoming_call();
  std::expected<void, std::string> stop_incoming_call();
  // A ring was started and not yet stopped (also after its thread ended by itself).
  bool is_call_ringing();

 private:
  void stop_ringing();  // with the manager lock held

  CallAudioOptions options_;
  std::mutex manager_;
  std::mutex sender_slot_;
  std::optional<RingSender> sender_;
  std::mutex thread_slot_;
  std::optional<std::thread> thread_;
};

}  // namespace tuvimo::call_audio
