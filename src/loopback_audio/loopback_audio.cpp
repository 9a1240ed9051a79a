#include "loopback_audio/loopback_audio.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "loopback_audio/pcm_json.h"
#include "platform/threads.h"

namespace tuvimo::loopback_audio {

using platform::LoopbackMode;
using Clock = std::chrono::steady_clock;

LoopbackFlags& loopback_flags() {
  static LoopbackFlags flags;
  return flags;
}

// The one report of a setup; sent once, dropped when nobody waits any more.
struct PendingSetup::Report {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::expected<void, std::string>> value;
  bool abandoned = false;

  void send(std::expected<void, std::string> report) {
    {
      std::lock_guard lock(mutex);
      if (abandoned || value) return;
      value = std::move(report);
    }
    arrived.notify_all();
  }
};

struct LoopbackAudio::Shared {
  LoopbackSettings settings;
  std::mutex mutex;
  std::condition_variable loop_ended;
  int live_loops = 0;
  // The running loop's capture, to wake it when its claim ends.
  std::shared_ptr<platform::LoopbackCapture> active;

  void wake_active() {
    std::lock_guard lock(mutex);
    if (active) active->wake();
  }
};

namespace {

void capture_loop(const std::shared_ptr<LoopbackAudio::Shared>& shared, LoopbackFlags& flags, std::uint64_t claim,
                  platform::LoopbackCapture& capture) {
  std::vector<std::int16_t> batch;
  std::string payload;
  while (flags.is_current(claim)) {
    if (!capture.wait(shared->settings.wait_limit)) continue;
    batch.clear();
    while (auto packet = capture.next_packet()) {
      if (packet->silent) continue;  // adds nothing, not even zeros
      if (packet->frames < 1 || packet->frames > kMaxPacketFrames || packet->samples.size() < packet->frames * 2u) {
        break;  // left unread; what came before still goes out
      }
      batch.insert(batch.end(), packet->samples.begin(), packet->samples.begin() + packet->frames * 2);
    }
    if (batch.empty() || !flags.is_current(claim)) continue;
    payload.clear();
    append_pcm_json(batch, payload);
    if (shared->settings.emit_pcm) shared->settings.emit_pcm(claim, payload);
  }
}

}  // namespace

class LoopbackThreads {
 public:
  // The capture-loop thread: runs until its claim ends, then closes the capture and gives up the
  // claim (only its own).
  static void pump(std::shared_ptr<LoopbackAudio::Shared> shared, std::shared_ptr<LoopbackFlags> flags,
                   std::uint64_t claim, std::shared_ptr<platform::LoopbackCapture> capture) {
    platform::name_current_thread("tuvimo-loopback");
    capture_loop(shared, *flags, claim, *capture);
    {
      std::lock_guard lock(shared->mutex);
      if (shared->active == capture) shared->active.reset();
    }
    capture->stop();
    capture.reset();
    flags->release(claim);
    {
      std::lock_guard lock(shared->mutex);
      --shared->live_loops;
    }
    shared->loop_ended.notify_all();
  }

  static void setup(std::shared_ptr<LoopbackAudio::Shared> shared, std::shared_ptr<LoopbackFlags> flags,
                    std::shared_ptr<PendingSetup::Report> report, std::uint64_t claim, platform::LoopbackSpec spec) {
    platform::name_current_thread("tuvimo-lb-setup");
    const LoopbackSettings& settings = shared->settings;
    if (spec.mode == LoopbackMode::Exclude && spec.target_pid == 0) {
      // Finding the target asks the sound server, which may be slow to answer or never answer:
      // here, not on the thread that started the setup (the window's).
      const ExcludeTarget target = resolve_exclude_target(settings.system);
      if (settings.print) settings.print(target.console);
      if (settings.emit_diag) settings.emit_diag(target.diag);
      spec.target_pid = target.pid;
    }
    auto opened = settings.audio->open(spec, settings.connect_timeout);
    if (!opened) {
      flags->release(claim);
      report->send(std::unexpected(std::move(opened.error())));
      return;
    }
    std::shared_ptr<platform::LoopbackCapture> capture = std::move(*opened);
    {
      // A loop of an earlier claim ends at its wake-up; ours starts after it.
      std::unique_lock lock(shared->mutex);
      if (shared->active) shared->active->wake();
      shared->loop_ended.wait_for(lock, settings.wait_limit * 3, [&] { return shared->live_loops == 0; });
      if (flags->is_current(claim)) {
        ++shared->live_loops;
        shared->active = capture;
      } else {
        capture.reset();  // stopped, or the command gave up: nothing starts
      }
    }
    if (!capture) {
      // The page must not add a track that never gets a sample.
      flags->release(claim);
      report->send(std::unexpected(std::string(kSetupStopped)));
      return;
    }
    if (spec.mode == LoopbackMode::Exclude && settings.print) {
      settings.print("[Loopback] Capture started with EXCLUDE PID=" + std::to_string(spec.target_pid) + "\n");
    }
    try {
      std::thread(&LoopbackThreads::pump, shared, flags, claim, capture).detach();
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(shared->mutex);
        shared->active.reset();
        --shared->live_loops;
      }
      capture->stop();
      flags->release(claim);
      report->send(std::unexpected(std::string("Capture thread failed: ") + e.what()));
      return;
    }
    report->send({});
  }
};

std::expected<void, std::string> PendingSetup::wait() {
  std::unique_lock lock(report_->mutex);
  report_->arrived.wait_until(lock, deadline_, [this] { return report_->value.has_value(); });
  report_->abandoned = true;
  if (report_->value) return std::move(*report_->value);
  lock.unlock();
  // Exclude mode gives its claim up; an include setup keeps it until it ends by itself.
  if (mode_ == LoopbackMode::Exclude) flags_->release(claim_);
  return std::unexpected(std::string(kSetupTimeout));
}

LoopbackAudio::LoopbackAudio(LoopbackSettings settings, std::shared_ptr<LoopbackFlags> flags)
    : shared_(std::make_shared<Shared>()),
      flags_(flags ? std::move(flags) : std::shared_ptr<LoopbackFlags>(&loopback_flags(), [](LoopbackFlags*) {})) {
  shared_->settings = std::move(settings);
}

std::expected<PendingSetup, std::string> LoopbackAudio::start_setup(std::uint64_t claim, platform::LoopbackSpec spec) {
  PendingSetup pending;
  pending.report_ = std::make_shared<PendingSetup::Report>();
  pending.flags_ = flags_;
  pending.claim_ = claim;
  pending.mode_ = spec.mode;
  const auto& s = shared_->settings;
  // A loop of an earlier claim that has not seen its stop yet sees it now.
  shared_->wake_active();
  try {
    std::thread(&LoopbackThreads::setup, shared_, flags_, pending.report_, claim, std::move(spec)).detach();
  } catch (const std::system_error& e) {
    flags_->release(claim);
    return std::unexpected(std::string("internal error: cannot start the loopback setup: ") + e.what());
  }
  pending.deadline_ = Clock::now() + (pending.mode_ == LoopbackMode::Include ? s.include_deadline : s.exclude_deadline);
  return pending;
}

std::expected<PendingSetup, std::string> LoopbackAudio::start_include(std::string_view window_label) {
  auto claim = flags_->claim();
  if (!claim) return std::unexpected(std::string(kAlreadyActive));
  auto pid = resolve_window_label(window_label, shared_->settings.system);
  if (!pid) {
    flags_->release(*claim);
    return std::unexpected("Window not found: \"" + std::string(window_label) + "\"");
  }
  return start_setup(*claim, {*pid, LoopbackMode::Include, shared_->settings.system.own_pid, {}, {}});
}

std::expected<PendingSetup, std::string> LoopbackAudio::start_include_pid(std::uint32_t pid) {
  if (pid == 0) return start_exclude();
  if (pid == shared_->settings.system.own_pid) return std::unexpected(std::string(kHostProcess));
  auto claim = flags_->claim();
  if (!claim) return std::unexpected(std::string(kAlreadyActive));
  return start_setup(*claim, {pid, LoopbackMode::Include, shared_->settings.system.own_pid, {}, {}});
}

std::expected<PendingSetup, std::string> LoopbackAudio::start_exclude() {
  auto claim = flags_->claim();
  if (!claim) return std::unexpected(std::string(kAlreadyActive));
  // Target 0: the setup thread finds it.
  const std::uint32_t own = shared_->settings.system.own_pid;
  return start_setup(*claim, {0, LoopbackMode::Exclude, own, kOwnSoundMarker, std::to_string(own)});
}

void LoopbackAudio::stop() {
  flags_->stop();
  shared_->wake_active();
}

bool LoopbackAudio::exclude_available() { return shared_->settings.audio && shared_->settings.audio->available(); }

int LoopbackAudio::live_loops() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->live_loops;
}

}  // namespace tuvimo::loopback_audio
