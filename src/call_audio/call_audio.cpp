#include "call_audio/call_audio.h"

#include <atomic>
#include <cstdio>

#include "platform/threads.h"

namespace tuvimo::call_audio {

struct RingReceiver::Shared {
  std::atomic<bool> stopped{false};
  std::atomic<bool> receiver_alive{true};
};

bool RingReceiver::try_receive() const { return shared->stopped.load(); }

RingSender::RingSender() : shared_(std::make_shared<RingReceiver::Shared>()) {}
RingSender::~RingSender() {
  if (shared_) shared_->stopped = true;
}
bool RingSender::send() const {
  shared_->stopped = true;
  return shared_->receiver_alive.load();
}
RingReceiver RingSender::receiver() const { return RingReceiver{shared_}; }

std::optional<RingVolumes> ring_envelope(std::uint32_t& t, bool tail_playing) {
  const float base = tail_playing ? 0.98f : 1.0f;
  RingVolumes v;
  if (t < 15) {
    const float level = static_cast<float>(t) / 15.0f * 0.707f;
    v = {base * level, level * 0.35f};
  } else if (t < 200) {
    v = {base * 0.707f, 0.707f * 0.35f};
  } else if (t < 250) {
    const float level = 0.707f + static_cast<float>(t - 200) / 50.0f * 0.293f;
    v = {base * level, level * 0.35f};
  } else if (t == 250) {
    v = {base, 0.35f};
  } else {
    return std::nullopt;
  }
  ++t;
  return v;
}

namespace {

// A fresh copy of a sound, or none.
std::unique_ptr<platform::SoundSource> open_copy(platform::AudioOutput& output, const std::string& path) {
  auto file = output.open_file(path);
  if (!file) return nullptr;
  auto source = output.decode(std::move(*file));
  return source ? std::move(*source) : nullptr;
}

}  // namespace

void call_audio_thread(const std::string& loop_path, const std::string& tail_path, RingReceiver stop,
                       const RingEnvironment& env) {
  struct Alive {
    RingReceiver& r;
    ~Alive() { r.shared->receiver_alive = false; }
  } alive{stop};
  auto out = [&](const std::string& line) {
    if (env.out_line) env.out_line(line);
  };
  auto err = [&](const std::string& line) {
    if (env.err_line) env.err_line(line);
  };
  platform::AudioOutput& output = *env.output;

  out("[CallAudioManager] Audio thread started");
  auto stream = output.open_default_stream();
  if (!stream) return err("[CallAudioManager] Failed to create output stream");
  out("[CallAudioManager] Output stream created");
  auto loop = (*stream)->create_queue();
  if (!loop) return err("[CallAudioManager] Failed to create loop sink");
  auto tail = (*stream)->create_queue();
  if (!tail) return err("[CallAudioManager] Failed to create tail sink");
  out("[CallAudioManager] Sinks created");
  platform::PlaybackQueue& loop_queue = **loop;
  platform::PlaybackQueue& tail_queue = **tail;
  loop_queue.set_volume(0);
  tail_queue.set_volume(0);

  auto file = output.open_file(loop_path);
  if (!file) return err("[CallAudioManager] Failed to open loop file: " + file.error());
  auto first = output.decode(std::move(*file));
  if (!first) return err("[CallAudioManager] Failed to decode initial loop file");
  loop_queue.append(std::move(*first));

  std::uint32_t t = 0;
  bool first_refill = true;
  while (!stop.try_receive()) {
    if (auto v = ring_envelope(t, tail_queue.count() != 0)) {
      loop_queue.set_volume(v->loop);
      tail_queue.set_volume(v->tail);
    }
    if (loop_queue.count() <= 2) {
      // A tail only beside a loop copy that made it: a failing loop file would otherwise
      // queue a tail, and open a decoder, on every tick.
      auto copy = open_copy(output, loop_path);
      const bool looped = copy != nullptr;
      if (copy) loop_queue.append(std::move(copy));
      if (!first_refill && looped) {
        if (auto tail_copy = open_copy(output, tail_path)) tail_queue.append(std::move(tail_copy));
      }
      first_refill = false;
    }
    env.sleep(kRingTick);
  }

  const float v = loop_queue.volume();
  for (int i = 0; i < kFadeSteps; ++i) {
    const float level = v * (1.0f - static_cast<float>(i) / static_cast<float>(kFadeSteps));
    loop_queue.set_volume(level);
    tail_queue.set_volume(level);
    env.sleep(kRingTick);
  }
  loop_queue.stop();
  tail_queue.stop();
  tail->reset();
  loop->reset();
  stream->reset();
}

namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (b >= 0x80) {
      if ((b & 0xE0) == 0xC0) n = 1;
      else if ((b & 0xF0) == 0xE0) n = 2;
      else if ((b & 0xF8) == 0xF0) n = 3;
      else return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

CallAudioManager::~CallAudioManager() {
  std::lock_guard lock(manager_);
  stop_ringing();
}

std::expected<void, std::string> CallAudioManager::start_incoming_call() {
  print("[CallAudio] Start incoming call command received");
  auto loop_path = options_.resolve ? options_.resolve("sounds/call_loop.mp3") : std::nullopt;
  if (!loop_path) return std::unexpected(std::string("Failed to resolve call_loop.mp3 path"));
  auto tail_path = options_.resolve("sounds/call_tail.mp3");
  if (!tail_path) return std::unexpected(std::string("Failed to resolve call_tail.mp3 path"));
  std::string loop = loop_path->string();
  std::string tail = tail_path->string();
  if (!valid_utf8(loop)) return std::unexpected(std::string("Invalid path for call_loop.mp3"));
  if (!valid_utf8(tail)) return std::unexpected(std::string("Invalid path for call_tail.mp3"));
  print("[CallAudio] Loop path: " + loop);
  print("[CallAudio] Tail path: " + tail);

  std::lock_guard lock(manager_);
  print("[CallAudioManager] Starting ringing");
  stop_ringing();
  RingSender sender;
  RingReceiver receiver = sender.receiver();
  {
    std::lock_guard slot(sender_slot_);
    sender_.emplace(std::move(sender));
  }
  RingEnvironment env = options_.ring;
  std::thread ring([loop = std::move(loop), tail = std::move(tail), receiver = std::move(receiver),
                    env = std::move(env)]() mutable {
    platform::name_current_thread("tuvimo-ring");
    call_audio_thread(loop, tail, std::move(receiver), env);
  });
  {
    std::lock_guard slot(thread_slot_);
    if (thread_ && thread_->joinable()) thread_->detach();
    thread_ = std::move(ring);
  }
  print("[CallAudio] Successfully started ringing");
  return {};
}

void CallAudioManager::stop_ringing() {
  {
    std::lock_guard slot(sender_slot_);
    if (sender_) {
      (void)sender_->send();
      sender_.reset();
    }
  }
  std::lock_guard slot(thread_slot_);
  if (thread_) {
    if (thread_->joinable()) thread_->join();
    thread_.reset();
  }
}

std::expected<void, std::string> CallAudioManager::stop_incoming_call() {
  if (options_.hide_call_toasts) options_.hide_call_toasts();
  std::lock_guard lock(manager_);
  stop_ringing();
  return {};
}

bool CallAudioManager::is_call_ringing() {
  std::lock_guard lock(manager_);
  std::lock_guard slot(sender_slot_);
  return sender_.has_value();
}

}  // namespace tuvimo::call_audio
