#pragma once
// AudioOutput for tests: sounds are named files of constant samples; the stream mixes through the
// real queue mixer and plays only when a test renders it (a fake clock). Every queue's volumes
// are recorded; opens and decodes can be made to fail.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/audio_output.h"

namespace tuvimo::platform::fake {

struct FakeSound {
  float sample = 1.0f;    // every sample of both channels
  std::size_t frames = 0;
};

// What one queue was asked to do, kept after the queue is released.
struct QueueLog {
  std::vector<float> volumes;
  std::size_t appended = 0;
  bool stopped = false;
  bool released = false;
};

class FakeAudioOutput final : public AudioOutput {
 public:
  std::map<std::string, FakeSound> files;
  std::set<std::string> undecodable;
  bool no_device = false;
  int failing_queue = -1;  // the n-th create_queue (0-based) fails
  std::map<std::string, int> opens;
  std::map<std::string, int> max_opens;  // later opens of the path fail
  std::vector<std::shared_ptr<QueueLog>> queues;
  bool stream_open = false;
  // "stream opened", "queue <n> released", "stream released", in order.
  std::vector<std::string> events;

  // Plays `frames` frames of the open stream; answers the mix (empty without a stream).
  std::vector<float> render(std::size_t frames) {
    std::vector<float> out(frames * kOutputChannels, 0.0f);
    if (mixer_ && stream_open) mixer_->render(out.data(), frames);
    return out;
  }

  std::expected<std::unique_ptr<AudioOutputStream>, std::string> open_default_stream() override {
    if (no_device) return std::unexpected(std::string("no default output"));
    mixer_ = std::make_shared<QueueMixer>();
    stream_open = true;
    events.push_back("stream opened");
    return std::make_unique<Stream>(*this, mixer_);
  }
  std::expected<std::unique_ptr<SoundFile>, std::string> open_file(const std::string& path) override {
    const int n = ++opens[path];
    auto it = files.find(path);
    if (auto limit = max_opens.find(path); limit != max_opens.end() && n > limit->second) it = files.end();
    if (it == files.end()) return std::unexpected(std::string("No such file or directory (os error 2)"));
    return std::make_unique<File>(path, it->second);
  }
  std::expected<std::unique_ptr<SoundSource>, std::string> decode(std::unique_ptr<SoundFile> file) override {
    auto* f = static_cast<File*>(file.get());
    if (undecodable.contains(f->path)) return std::unexpected(std::string("not an MP3"));
    return std::make_unique<Source>(f->sound);
  }

 private:
  struct File final : SoundFile {
    File(std::string path, FakeSound sound) : path(std::move(path)), sound(sound) {}
    std::string path;
    FakeSound sound;
  };
  struct Source final : SoundSource {
    explicit Source(FakeSound sound) : sound(sound) {}
    std::size_t read(float* frames, std::size_t count) override {
      const std::size_t n = std::min(count, sound.frames - done);
      std::fill(frames, frames + n * kOutputChannels, sound.sample);
      done += n;
      return n;
    }
    FakeSound sound;
    std::size_t done = 0;
  };
  struct Queue final : PlaybackQueue {
    Queue(FakeAudioOutput& out, std::unique_ptr<PlaybackQueue> inner, std::shared_ptr<QueueLog> log, std::size_t index)
        : out(out), inner(std::move(inner)), log(std::move(log)), index(index) {}
    ~Queue() override {
      log->released = true;
      out.events.push_back("queue " + std::to_string(index) + " released");
    }
    void append(std::unique_ptr<SoundSource> sound) override {
      ++log->appended;
      inner->append(std::move(sound));
    }
    std::size_t count() const override { return inner->count(); }
    void set_volume(float volume) override {
      log->volumes.push_back(volume);
      inner->set_volume(volume);
    }
    float volume() const override { return inner->volume(); }
    void stop() override {
      log->stopped = true;
      inner->stop();
    }
    FakeAudioOutput& out;
    std::unique_ptr<PlaybackQueue> inner;
    std::shared_ptr<QueueLog> log;
    std::size_t index;
  };
  struct Stream final : AudioOutputStream {
    Stream(FakeAudioOutput& out, std::shared_ptr<QueueMixer> mixer) : out(out), mixer(std::move(mixer)) {}
    ~Stream() override {
      out.stream_open = false;
      out.events.push_back("stream released");
    }
    std::expected<std::unique_ptr<PlaybackQueue>, std::string> create_queue() override {
      if (static_cast<int>(out.queues.size()) == out.failing_queue) {
        out.queues.push_back(std::make_shared<QueueLog>());
        return std::unexpected(std::string("no queue"));
      }
      auto log = std::make_shared<QueueLog>();
      out.queues.push_back(log);
      return std::make_unique<Queue>(out, mixer->create_queue(), log, out.queues.size() - 1);
    }
    FakeAudioOutput& out;
    std::shared_ptr<QueueMixer> mixer;
  };
  std::shared_ptr<QueueMixer> mixer_;
};

}  // namespace tuvimo::platform::fake
