#pragma once
// Sound output for the shell's own sounds: one stream on the default output device (float32,
// 44.1 kHz, stereo) into which any number of playback queues mix, and sound files decoded while
// they play. A playback queue plays its sounds back to back without a gap; its volume is a factor
// that takes effect at once; stopping it silences it and drops what is queued.

#include <atomic>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tuvimo::platform {

inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;

// A decoded sound, read in interleaved stereo frames; fewer than asked at its end.
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  virtual std::size_t read(float* frames, std::size_t count) = 0;
};

// An opened sound file, read through a buffer of 8192 bytes.
class SoundFile {
 public:
  virtual ~SoundFile() = default;
};

class PlaybackQueue {
 public:
  virtual ~PlaybackQueue() = default;
  virtual void append(std::unique_ptr<SoundSource> sound) = 0;
  // Sounds appended and not yet finished, the one playing included.
  virtual std::size_t count() const = 0;
  virtual void set_volume(float volume) = 0;
  virtual float volume() const = 0;
  virtual void stop() = 0;
};

class AudioOutputStream {
 public:
  virtual ~AudioOutputStream() = default;
  virtual std::expected<std::unique_ptr<PlaybackQueue>, std::string> create_queue() = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual std::expected<std::unique_ptr<AudioOutputStream>, std::string> open_default_stream() = 0;
  // The error is the system's text for the failure.
  virtual std::expected<std::unique_ptr<SoundFile>, std::string> open_file(const std::string& path) = 0;
  // Recognises the format from the content; fails for what it cannot decode.
  virtual std::expected<std::unique_ptr<SoundSource>, std::string> decode(std::unique_ptr<SoundFile> file) = 0;
};

// The queues of one stream and their mix: the stream's player pulls frames from `render`.
class QueueMixer {
 public:
  class Queue;
  std::unique_ptr<PlaybackQueue> create_queue();
  // Mixes `count` frames of every queue into `out` (overwritten).
  void render(float* out, std::size_t count);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Queue>> queues_;
  std::vector<float> scratch_;
};

std::unique_ptr<AudioOutput> make_system_audio_output();

}  // namespace tuvimo::platform
