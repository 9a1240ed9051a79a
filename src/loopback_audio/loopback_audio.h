#pragma once
// Loopback audio for a shared screen: the claim, the setup thread that opens the capture and
// reports once, and the capture loop that turns each wake-up's packets into one `loopback-pcm`
// event. At most one capture exists; a stop ends it at its next wake-up (within 500 ms).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "loopback_audio/loopback_flags.h"
#include "loopback_audio/loopback_targets.h"
#include "platform/audio_loopback.h"

namespace tuvimo::loopback_audio {

inline constexpr const char* kPcmEvent = "loopback-pcm";
inline constexpr const char* kDiagEvent = "loopback-diag";

inline constexpr std::string_view kAlreadyActive = "Capture already active";
inline constexpr std::string_view kHostProcess = "Capture of the host process is not allowed";
inline constexpr std::string_view kSetupTimeout = "Loopback setup timeout";
// A setup whose claim ended (stopped, or superseded) while it opened: no sample will come.
inline constexpr std::string_view kSetupStopped = "Loopback capture stopped before it started";
inline constexpr std::string_view kActivationTimeout = "Activation timeout";

// The property the shell's sound clients carry (its value: the shell's process id).
inline constexpr const char* kOwnSoundMarker = "tuvimo.shell";

// A packet is converted only when it holds 1 to this many frames.
inline constexpr std::uint32_t kMaxPacketFrames = 96000;

struct LoopbackSettings {
  std::shared_ptr<platform::AudioLoopback> audio;
  TargetSystem system;
  // Emits `loopback-pcm` with the written array (from the capture thread); `claim` says whose. The
  // text is the loop's own buffer, written again at the next wake-up.
  std::function<void(std::uint64_t claim, const std::string& payload)> emit_pcm;
  // Emits `loopback-diag` with its text.
  std::function<void(std::string text)> emit_diag;
  // Standard output, one or more whole lines.
  std::function<void(std::string_view lines)> print;
  std::chrono::milliseconds include_deadline{5000};
  std::chrono::milliseconds exclude_deadline{10000};
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds wait_limit{500};  // one wait of the capture loop
};

class LoopbackAudio;

// A start that has claimed the capture and started its setup; its wait may run on any thread.
class PendingSetup {
 public:
  // Waits for the setup's report up to the deadline; the command's answer.
  std::expected<void, std::string> wait();

 private:
  friend class LoopbackAudio;
  friend class LoopbackThreads;
  struct Report;
  std::shared_ptr<Report> report_;
  std::shared_ptr<LoopbackFlags> flags_;
  std::uint64_t claim_ = 0;
  platform::LoopbackMode mode_ = platform::LoopbackMode::Include;
  std::chrono::steady_clock::time_point deadline_{};
};

class LoopbackAudio {
 public:
  struct Shared;

  // `flags` defaults to the process-wide ones, which the shell's exit handling stops.
  explicit LoopbackAudio(LoopbackSettings settings, std::shared_ptr<LoopbackFlags> flags = {});

  // The start commands' first half, on the calling thread: checks, the claim, the target, the
  // setup thread. An error is the command's answer at once.
  std::expected<PendingSetup, std::string> start_include(std::string_view window_label);
  std::expected<PendingSetup, std::string> start_include_pid(std::uint32_t pid);
  std::expected<PendingSetup, std::string> start_exclude();
  void stop();
  bool exclude_available();

  LoopbackFlags& flags() { return *flags_; }
  // Capture loops now running (never more than one).
  int live_loops() const;

 private:
  std::expected<PendingSetup, std::string> start_setup(std::uint64_t claim, platform::LoopbackSpec spec);
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<LoopbackFlags> flags_;
};

}  // namespace tuvimo::loopback_audio
