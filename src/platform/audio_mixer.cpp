#include <algorithm>

#include "platform/audio_output.h"

namespace tuvimo::platform {

class QueueMixer::Queue {
 public:
  std::mutex mutex;
  std::deque<std::unique_ptr<SoundSource>> sounds;
  std::atomic<float> volume{1.0f};
};

namespace {

class QueueHandle final : public PlaybackQueue {
 public:
  explicit QueueHandle(std::shared_ptr<QueueMixer::Queue> queue) : queue_(std::move(queue)) {}
  ~QueueHandle() override { stop(); }
  void append(std::unique_ptr<SoundSource> sound) override {
    std::lock_guard lock(queue_->mutex);
    queue_->sounds.push_back(std::move(sound));
  }
  std::size_t count() const override {
    std::lock_guard lock(queue_->mutex);
    return queue_->sounds.size();
  }
  void set_volume(float volume) override { queue_->volume = std::clamp(volume, 0.0f, 1.0f); }
  float volume() const override { return queue_->volume; }
  void stop() override {
    std::deque<std::unique_ptr<SoundSource>> dropped;
    std::lock_guard lock(queue_->mutex);
    dropped.swap(queue_->sounds);
  }

 private:
  std::shared_ptr<QueueMixer::Queue> queue_;
};

}  // namespace

std::unique_ptr<PlaybackQueue> QueueMixer::create_queue() {
  auto queue = std::make_shared<Queue>();
  {
    std::lock_guard lock(mutex_);
    std::erase_if(queues_, [](const auto& q) { return q.expired(); });
    queues_.push_back(queue);
  }
  return std::make_unique<QueueHandle>(std::move(queue));
}

void QueueMixer::render(float* out, std::size_t count) {
  const std::size_t samples = count * kOutputChannels;
  std::fill(out, out + samples, 0.0f);
  std::vector<std::shared_ptr<Queue>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& q : queues_) {
      if (auto queue = q.lock()) live.push_back(std::move(queue));
    }
    if (scratch_.size() < samples) scratch_.resize(samples);
  }
  for (const auto& queue : live) {
    std::lock_guard lock(queue->mutex);
    const float volume = queue->volume;
    std::size_t done = 0;
    // One sound ends and the next begins within the same block: no gap between copies.
    while (done < count && !queue->sounds.empty()) {
      const std::size_t got = queue->sounds.front()->read(scratch_.data(), count - done);
      for (std::size_t i = 0; i < got * kOutputChannels; ++i) out[done * kOutputChannels + i] += scratch_[i] * volume;
      done += got;
      if (done < count) queue->sounds.pop_front();
    }
  }
}

}  // namespace tuvimo::platform
