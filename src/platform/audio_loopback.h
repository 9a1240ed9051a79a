#pragma once
// Capturing what other processes play: the sound of one process tree, or all sound but one tree and
// the clients marked as ours. The system's own routing is never touched; the capture listens
// beside it. Samples arrive as 16-bit stereo at 44,100 frames per second.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tuvimo::platform {

enum class LoopbackMode : std::uint8_t { Include = 0, Exclude = 1 };

inline constexpr std::uint32_t kLoopbackRate = 44100;
inline constexpr std::uint32_t kLoopbackChannels = 2;

struct LoopbackSpec {
  std::uint32_t target_pid = 0;
  LoopbackMode mode = LoopbackMode::Include;
  // Exclude mode also leaves out this process's tree and every client whose properties carry
  // `marker_key` with the value `marker_value` (the shell's engine processes, its own sounds).
  std::uint32_t own_pid = 0;
  std::string marker_key;
  std::string marker_value;
};

// One packet of captured frames; valid until the next call on the capture.
struct LoopbackPacket {
  std::span<const std::int16_t> samples;  // frames × 2, left before right
  std::uint32_t frames = 0;
  bool silent = false;  // no samples worth sending (a hole in the capture)
};

class LoopbackCapture {
 public:
  virtual ~LoopbackCapture() = default;
  // Waits until captured data may be ready; false on a time-out or a failed wait.
  virtual bool wait(std::chrono::milliseconds timeout) = 0;
  // The next ready packet; none when nothing more is ready (or the capture failed).
  virtual std::optional<LoopbackPacket> next_packet() = 0;
  // Makes a wait in progress (or the next one) return at once; from any thread.
  virtual void wake() = 0;
  // Ends the capture; the streams are gone when it returns. Also done by the destructor.
  virtual void stop() = 0;
};

class AudioLoopback {
 public:
  virtual ~AudioLoopback() = default;
  // A sound server answers and can capture single streams.
  virtual bool available() = 0;
  // Connects (within `connect_timeout`, else "Activation timeout"), opens the streams and keeps
  // them in step with the clients that start and stop playing. Failures name the system call.
  virtual std::expected<std::unique_ptr<LoopbackCapture>, std::string> open(const LoopbackSpec& spec,
                                                                           std::chrono::milliseconds connect_timeout) = 0;
  // The process ids of the clients now playing whose properties carry `key` = `value`, in the
  // server's order (as the clients report them).
  virtual std::vector<std::uint32_t> marked_players(const std::string& key, const std::string& value) = 0;
};

// Marks every sound client this process and its children start from now on with the property
// `key` = this process's id, so a capture can tell them apart.
void mark_sound_clients(const std::string& key);

// The session's sound server (PulseAudio, or PipeWire's PulseAudio server).
std::unique_ptr<AudioLoopback> make_system_audio_loopback();

}  // namespace tuvimo::platform
