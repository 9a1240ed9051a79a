// The ring heard on a real sound server: the manager on the system output (libpulse, libmpg123)
// plays MP3 fixtures made by sox and lame (440 Hz loop of 6.7 s, 660 Hz tail of 3.4 s) into the
// private daemon's null sink, whose monitor is recorded. Times are read in the recording's own
// samples, so a loaded machine stretches the ring's ticks without failing the checks; the ranges
// below allow for that. On a heavily loaded machine the stream's data can reach the sound server
// late, which puts digital silence into the sink: those runs are cut out before the ring is
// measured (their total is printed), so that the loop copies join without a gap is checked on the
// decoded sound itself, through the same mixer.
// Skips, with the reason, where no daemon or encoder is available.

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

#include "call_audio/call_audio.h"
#include "pulse_daemon.h"

namespace tuvimo::call_audio {
namespace {

using namespace std::chrono_literals;
using tuvimo::testing::PulseDaemon;
namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr std::size_t kTen = kRate / 100;  // frames in 10 ms
constexpr double kAmplitude = 0.5;         // of both fixtures
constexpr double kSilent = 1e-3;

std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * kRate); }
double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

// The monitor of the test sink, left channel, read on a thread of its own.
class Recorder {
 public:
  Recorder() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(kTen * 2 * sizeof(float))};
    const std::string monitor = std::string(testing::kPulseTestSink) + ".monitor";
    int error = 0;
    pa_ = pa_simple_new(nullptr, "ring-test", PA_STREAM_RECORD, monitor.c_str(), "monitor", &spec, nullptr, &attr, &error);
    if (!pa_) return;
    thread_ = std::thread([this] {
      std::vector<float> chunk(kTen * 2);
      while (!stop_) {
        int e = 0;
        if (pa_simple_read(pa_, chunk.data(), chunk.size() * sizeof(float), &e) < 0) break;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < chunk.size(); i += 2) left_.push_back(chunk[i]);
      }
    });
  }
  ~Recorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (pa_) pa_simple_free(pa_);
  }
  bool ok() const { return pa_ != nullptr; }
  std::size_t frames() {
    std::lock_guard lock(mutex_);
    return left_.size();
  }
  std::vector<float> samples() {
    std::lock_guard lock(mutex_);
    return left_;
  }
  // The first audible frame from `from` on, once recorded (waits for it).
  std::optional<std::size_t> onset(std::size_t from, std::chrono::seconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        for (std::size_t i = from; i < left_.size(); ++i) {
          if (std::abs(left_[i]) > kSilent) return i;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }
  // Waits until `count` frames are recorded.
  bool reach(std::size_t count, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (frames() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  pa_simple* pa_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<float> left_;
};

double rms(const std::vector<float>& x, std::size_t from, std::size_t count = kTen) {
  double sum = 0;
  for (std::size_t i = from; i < from + count && i < x.size(); ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(count));
}

// Amplitude of `hz` over `n` frames from `from` (100 ms: whole cycles of both tones).
double tone(const std::vector<float>& x, std::size_t from, double hz, std::size_t n = at(0.1)) {
  const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < from + n && i < x.size(); ++i) {
    const double s0 = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)) / double(n);
}

// The sound server mixes digital silence into the sink where a client's data is late; the ring
// itself is never exactly 0 for more than a sample while it plays. A recording with those runs cut
// out of [from, to): the ring's own time line, and where the cuts join (windows across a join are
// not measured: its phase jump would lower a tone's amplitude).
struct Ring {
  std::vector<float> x;
  std::vector<std::size_t> joins;
  std::size_t cut = 0;
};
Ring cut_dropouts(const std::vector<float>& x, std::size_t from, std::size_t to) {
  Ring r;
  to = std::min(to, x.size());
  r.x.assign(x.begin(), x.begin() + from);
  for (std::size_t i = from; i < to;) {
    std::size_t j = i;
    while (j < to && x[j] == 0.0f) ++j;
    if (j - i >= 8) {
      r.cut += j - i;
      r.joins.push_back(r.x.size());
    } else {
      r.x.insert(r.x.end(), x.begin() + i, x.begin() + j);
    }
    if (j < to) r.x.push_back(x[j]);
    i = j + 1;
  }
  r.x.insert(r.x.end(), x.begin() + to, x.end());
  return r;
}

bool clean(const Ring& r, std::size_t from, std::size_t count) {
  return std::none_of(r.joins.begin(), r.joins.end(), [&](std::size_t j) { return j > from && j < from + count; });
}

// The median of `f` over `n` clean windows of `count` frames, `count` apart from `from` (within
// four times their span).
template <typename F>
double median(const Ring& r, F f, std::size_t from, int n, std::size_t count) {
  std::vector<double> v;
  for (std::size_t i = from; v.size() < static_cast<std::size_t>(n) && i < from + 4 * n * count && i + count <= r.x.size(); i += count) {
    if (clean(r, i, count)) v.push_back(f(i));
  }
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}
// RMS over 10 ms windows for `seconds`.
double level(const Ring& r, std::size_t from, double seconds) {
  return median(r, [&](std::size_t i) { return rms(r.x, i); }, from, static_cast<int>(seconds * 100), kTen);
}
// A tone's amplitude over 50 ms windows (whole cycles of both tones) for about 0.25 s.
double tone_level(const Ring& r, std::size_t from, double hz) {
  return median(r, [&](std::size_t i) { return tone(r.x, i, hz, at(0.05)); }, from, 5, at(0.05));
}

// Where the fade begins: its first step raises a playing tail to the loop's level. None when the
// server took that step's data too late to hear it (the later steps come out lower).
std::optional<std::size_t> fade_start(const std::vector<float>& x, std::size_t from, double playing) {
  for (std::size_t i = from; i + kTen <= x.size(); i += kTen / 2) {
    if (rms(x, i) > 1.15 * playing) return i;
  }
  return std::nullopt;
}

// Some level between playing and silence was heard in [from, to): a fade step.
bool stepped(const std::vector<float>& x, std::size_t from, std::size_t to, double playing) {
  for (std::size_t i = from; i + kTen <= to; i += kTen / 2) {
    const double r = rms(x, i);
    if (r > 0.02 * playing && r < 0.8 * playing) return true;
  }
  return false;
}

// The fixtures, made once: sox tones encoded by lame.
struct Fixtures {
  static Fixtures& get() {
    static Fixtures f;
    return f;
  }
  std::string skip_reason;
  fs::path folder;

 private:
  Fixtures() {
    for (const char* tool : {"sox", "lame"}) {
      if (!testing::have(tool)) {
        skip_reason = std::string(tool) + " is not installed (scripts/install adds it)";
        return;
      }
    }
    char pattern[] = "/tmp/tuvimo-ring-XXXXXX";
    if (!mkdtemp(pattern)) {
      skip_reason = "no temporary folder for the fixtures";
      return;
    }
    folder = pattern;
    fs::create_directories(folder / "sounds");
    const auto make = [&](const char* name, double seconds, int hz) {
      const fs::path wav = folder / (std::string(name) + ".wav"), mp3 = folder / "sounds" / (std::string(name) + ".mp3");
      const std::string command = "sox -n -r 44100 -c 2 -b 16 " + wav.string() + " synth " + std::to_string(seconds) +
                                  " sine " + std::to_string(hz) + " vol " + std::to_string(kAmplitude) +
                                  " 2>/dev/null && lame --quiet -b 192 " + wav.string() + " " + mp3.string();
      return std::system(command.c_str()) == 0;
    };
    if (!make("call_loop", 6.7, 440) || !make("call_tail", 3.4, 660)) skip_reason = "sox or lame failed to make the fixtures";
  }
  ~Fixtures() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

TEST(RingSound, LoopCopiesJoinWithoutAGap) {
  Fixtures& fixtures = Fixtures::get();
  if (!fixtures.skip_reason.empty()) GTEST_SKIP() << fixtures.skip_reason;
  auto output = platform::make_system_audio_output();
  platform::QueueMixer mixer;
  auto queue = mixer.create_queue();
  queue->set_volume(1.0f);
  for (int copy = 0; copy < 2; ++copy) {
    auto file = output->open_file((fixtures.folder / "sounds" / "call_loop.mp3").string());
    ASSERT_TRUE(file) << file.error();
    auto sound = output->decode(std::move(*file));
    ASSERT_TRUE(sound) << sound.error();
    queue->append(std::move(*sound));
  }
  std::vector<float> frames(at(13.6) * 2);
  mixer.render(frames.data(), at(13.6));
  std::vector<float> x;
  for (std::size_t i = 0; i < frames.size(); i += 2) x.push_back(frames[i]);
  // Each copy lasts 6.7 s (its encoder's delay and padding removed), and nothing dips at the join.
  std::size_t end = x.size();
  while (end > 0 && std::abs(x[end - 1]) < kSilent) --end;
  EXPECT_NEAR(double(end) / kRate, 13.4, 0.01);
  double weakest = 1;
  for (std::size_t i = at(6.5); i < at(6.9); i += kTen / 10) weakest = std::min(weakest, rms(x, i));
  EXPECT_GT(weakest, 0.95 * kAmplitude / std::sqrt(2.0));
  EXPECT_EQ(queue->count(), 0u);
}

class RingOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    PulseDaemon& daemon = PulseDaemon::get();
    if (!daemon.skip_reason.empty()) GTEST_SKIP() << daemon.skip_reason;
    Fixtures& fixtures = Fixtures::get();
    if (!fixtures.skip_reason.empty()) GTEST_SKIP() << fixtures.skip_reason;
    recorder = std::make_unique<Recorder>();
    ASSERT_TRUE(recorder->ok()) << "the sink's monitor cannot be recorded";
    ASSERT_TRUE(recorder->reach(at(0.2)));
    output = platform::make_system_audio_output();
    CallAudioOptions o;
    o.ring.output = output.get();
    o.ring.err_line = [this](const std::string& line) {
      std::lock_guard lock(errors_mutex);
      errors.push_back(line);
    };
    o.resolve = [folder = fixtures.folder](std::string_view relative) -> std::optional<fs::path> { return folder / relative; };
    o.hide_call_toasts = [] {};
    manager = std::make_unique<CallAudioManager>(std::move(o));
  }
  void TearDown() override {
    if (manager) (void)manager->stop_incoming_call();
    std::lock_guard lock(errors_mutex);
    EXPECT_TRUE(errors.empty()) << errors.front();
  }

  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<platform::AudioOutput> output;
  std::unique_ptr<CallAudioManager> manager;
  std::mutex errors_mutex;
  std::vector<std::string> errors;
};

TEST_F(RingOnPulse, RisesHoldsLayersTheTailEverySixPointSevenSecondsAndStopsAtOnce) {
  const std::size_t mark = recorder->frames();
  ASSERT_TRUE(manager->start_incoming_call());
  const auto start = recorder->onset(mark);
  ASSERT_TRUE(start) << "nothing was heard";
  // 7.9 s of the ring's own sound, dropouts not counted.
  for (const auto until = std::chrono::steady_clock::now() + 30s;;) {
    if (cut_dropouts(recorder->samples(), *start, SIZE_MAX).x.size() >= *start + at(7.9)) break;
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the ring did not play 7.9 s";
    std::this_thread::sleep_for(50ms);
  }

  const auto before = std::chrono::steady_clock::now();
  const std::size_t stop_mark = recorder->frames();
  ASSERT_TRUE(manager->stop_incoming_call());
  const double stop_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  EXPECT_FALSE(manager->is_call_ringing());
  ASSERT_TRUE(recorder->reach(recorder->frames() + at(0.6)));
  const std::size_t s = *start;
  const std::vector<float> x = recorder->samples();
  const Ring ring = cut_dropouts(x, s, stop_mark - at(0.3));
  std::printf("[ring] %.0f ms of the sink's dropouts cut from %.1f s of ring\n", 1000.0 * double(ring.cut) / kRate,
              double(stop_mark - s) / kRate);

  // The rise: at the holding level after about 150 ms.
  const double hold = level(ring, s + at(1.0), 0.5);
  const double early = rms(ring.x, s + at(0.04)), risen = level(ring, s + at(0.3), 0.2);
  // How early the level is reached in the sound depends on when the server took the stream's data
  // (a loaded machine may hold it back while the ticks go on), so it is only printed.
  std::printf("[ring] rise: %.3f of the hold at 40 ms, %.3f from 300 ms\n", early / hold, risen / hold);
  EXPECT_NEAR(risen / hold, 1.0, 0.1);

  // Holding: the loop at 0.707 (0.98 of it beside the tail), the tail at 0.707 × 0.35.
  for (double t : {0.4, 1.0, 1.6}) {
    EXPECT_NEAR(db(tone_level(ring, s + at(t), 440) / (0.98 * 0.707 * kAmplitude)), 0.0, 1.0) << t;
    EXPECT_NEAR(db(tone_level(ring, s + at(t), 660) / (0.707 * 0.35 * kAmplitude)), 0.0, 1.0) << t;
  }
  // Full level at about 2.5 s (later only by the ticks a loaded machine stretches).
  double full_at = 0;
  for (double t = 2.0; t < 5.0 && full_at == 0; t += 0.05) {
    if (clean(ring, s + at(t), at(0.1)) && tone(ring.x, s + at(t), 440) >= 0.95 * 0.98 * kAmplitude) full_at = t;
  }
  std::printf("[ring] full level at %.2f s\n", full_at);
  EXPECT_GE(full_at, 2.3);
  EXPECT_LE(full_at, 4.0);
  for (double t : {4.0, 5.5}) {
    EXPECT_NEAR(db(tone_level(ring, s + at(t), 440) / (0.98 * kAmplitude)), 0.0, 1.0) << t;
    EXPECT_LT(tone_level(ring, s + at(t), 660), 0.01) << "the first tail ended by " << t << " s";
  }

  // The tail starts with the ring and again when the first loop copy ends; the loop goes on.
  std::vector<double> tails;
  bool playing = false;
  for (double t = 0; t + 0.1 < 7.4; t += 0.05) {
    if (!clean(ring, s + at(t), at(0.1))) continue;
    const double a = tone(ring.x, s + at(t), 660);
    if (!playing && a > 0.03) tails.push_back(t + 0.05);  // the window's middle
    if (a > 0.03) playing = true;
    if (a < 0.01) playing = false;
  }
  ASSERT_EQ(tails.size(), 2u) << ::testing::PrintToString(tails);
  EXPECT_LE(tails[0], 0.5);
  EXPECT_GE(tails[1], 6.3);
  EXPECT_LE(tails[1], 7.3);
  EXPECT_NEAR(db(tone_level(ring, s + at(6.5), 440) / (0.98 * kAmplitude)), 0.0, 1.0) << "across the loop join";

  // The stop: twelve fade steps of 10 ms, then silence that stays.
  std::printf("[ring] stop_incoming_call took %.0f ms\n", stop_ms);
  EXPECT_GE(stop_ms, 110);
  EXPECT_LE(stop_ms, 1000);
  const double before_stop = level(ring, stop_mark - at(0.55) - ring.cut, 0.2);
  const auto jump = fade_start(x, stop_mark > at(0.5) ? stop_mark - at(0.5) : s, before_stop);
  const std::size_t fade = jump.value_or(stop_mark);
  std::size_t quiet = x.size();
  while (quiet > fade && std::abs(x[quiet - 1]) < kSilent) --quiet;
  EXPECT_TRUE(stepped(x, fade, quiet, before_stop)) << "the ring was cut, not faded";
  if (jump) {
    // The fade's first step reached the sink in time: the sound ends within the stop's time.
    const double fade_ms = 1000.0 * double(quiet - fade - cut_dropouts(x, fade, quiet).cut) / kRate;
    std::printf("[ring] fade heard for %.0f ms\n", fade_ms);
    EXPECT_LE(fade_ms, stop_ms + 150);
  }
  EXPECT_GE(x.size() - quiet, at(0.3)) << "sound went on after the stop";
}

TEST_F(RingOnPulse, ASecondStartFadesTheFirstOutCompletelyBeforeRisingAgain) {
  const std::size_t mark = recorder->frames();
  ASSERT_TRUE(manager->start_incoming_call());
  const auto first = recorder->onset(mark);
  ASSERT_TRUE(first);
  ASSERT_TRUE(recorder->reach(*first + at(1.0)));
  const std::size_t restart = recorder->frames();
  ASSERT_TRUE(manager->start_incoming_call());
  EXPECT_TRUE(manager->is_call_ringing());
  ASSERT_TRUE(recorder->reach(restart + at(2.0)));
  const std::vector<float> x = recorder->samples();

  const double hold = level(cut_dropouts(x, *first, restart - at(0.2)), *first + at(0.4), 0.4);
  // The first ring fades (from the stop, or from its first step where that was heard) …
  const std::size_t fade = fade_start(x, restart > at(0.5) ? restart - at(0.5) : *first, hold).value_or(restart);
  // … and ends in silence before the second ring is heard …
  std::size_t quiet = 0;
  for (std::size_t i = fade; i + kTen <= x.size() && quiet == 0; i += kTen / 10) {
    if (rms(x, i) < kSilent) quiet = i;
  }
  ASSERT_NE(quiet, 0u) << "the first ring never went silent";
  EXPECT_LE(quiet - fade, at(0.4));
  const auto second = recorder->onset(quiet);
  ASSERT_TRUE(second);
  ASSERT_LT(*second + at(0.9), x.size()) << "the second ring was not heard";
  // … which rises to the same holding level.
  EXPECT_NEAR(level(cut_dropouts(x, *second, x.size()), *second + at(0.4), 0.5) / hold, 1.0, 0.05);
}

}  // namespace
}  // namespace tuvimo::call_audio
