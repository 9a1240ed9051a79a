#include "platform/fake/fake_audio_loopback.h"

#include <thread>

namespace tuvimo::platform::fake {

FakePacket frames_of(std::uint32_t frames, std::int16_t value) {
  return FakePacket{std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 2, value), frames, false};
}

class FakeLoopbackCapture final : public LoopbackCapture {
 public:
  FakeLoopbackCapture(FakeAudioLoopback& owner, std::vector<std::vector<FakePacket>> wakeups,
                      std::optional<FakePacket> endless)
      : owner_(owner), wakeups_(std::move(wakeups)), endless_(std::move(endless)) {
    ++owner_.open_captures;
  }
  ~FakeLoopbackCapture() override { stop(); }

  void wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }

  bool wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    current_.clear();
    next_ = 0;
    if (played_ < wakeups_.size()) {
      current_ = std::move(wakeups_[played_++]);
      return true;
    }
    if (endless_) {
      // About the pace of real captures, and a wake() still cuts it short.
      changed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return woken_; });
      woken_ = false;
      current_.push_back(*endless_);
      return true;
    }
    changed_.wait_for(lock, timeout, [this] { return woken_; });
    const bool woken = woken_;
    woken_ = false;
    return woken;
  }

  std::optional<LoopbackPacket> next_packet() override {
    std::lock_guard lock(mutex_);
    if (next_ >= current_.size()) return std::nullopt;
    const FakePacket& p = current_[next_++];
    return LoopbackPacket{p.samples, p.frames, p.silent};
  }

  void stop() override {
    if (!stopped_.exchange(true)) --owner_.open_captures;
  }

 private:
  FakeAudioLoopback& owner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
  std::vector<std::vector<FakePacket>> wakeups_;
  std::optional<FakePacket> endless_;
  std::size_t played_ = 0;
  std::vector<FakePacket> current_;
  std::size_t next_ = 0;
  std::atomic<bool> stopped_{false};
};

std::expected<std::unique_ptr<LoopbackCapture>, std::string> FakeAudioLoopback::open(
    const LoopbackSpec& spec, std::chrono::milliseconds) {
  if (open_delay.count() > 0) std::this_thread::sleep_for(open_delay);
  std::lock_guard lock(mutex_);
  opened_.push_back(spec);
  if (open_error) return std::unexpected(*open_error);
  return std::make_unique<FakeLoopbackCapture>(*this, std::move(wakeups_), endless);
}

std::vector<std::uint32_t> FakeAudioLoopback::marked_players(const std::string&, const std::string&) {
  std::lock_guard lock(mutex_);
  return marked;
}

void FakeAudioLoopback::script(std::vector<std::vector<FakePacket>> wakeups) {
  std::lock_guard lock(mutex_);
  wakeups_ = std::move(wakeups);
}

std::vector<LoopbackSpec> FakeAudioLoopback::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace tuvimo::platform::fake
