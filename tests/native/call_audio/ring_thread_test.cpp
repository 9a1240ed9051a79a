// The ring thread on the recording output with a fake clock: each 10 ms sleep plays 441 frames.
// The envelope, the refills, the fade, the release order and the set-up failures.

#include <gtest/gtest.h>

#include "call_audio/call_audio.h"
#include "platform/fake/fake_audio_output.h"

namespace tuvimo::call_audio {
namespace {

using platform::fake::FakeAudioOutput;
using platform::fake::FakeSound;

constexpr std::size_t kTickFrames = 441;
const std::string kLoop = "/res/sounds/call_loop.mp3";
const std::string kTail = "/res/sounds/call_tail.mp3";

TEST(RingEnvelope, VolumesPerTick) {
  struct Case {
    std::uint32_t t;
    bool tail;
    float loop, tail_volume;
  };
  const Case cases[] = {
      {0, true, 0.0f, 0.0f},
      {5, false, 5.0f / 15.0f * 0.707f, 5.0f / 15.0f * 0.707f * 0.35f},
      {15, true, 0.98f * 0.707f, 0.707f * 0.35f},
      {199, false, 0.707f, 0.24745f},
      {225, true, 0.98f * (0.707f + 25.0f / 50.0f * 0.293f), (0.707f + 0.5f * 0.293f) * 0.35f},
      {250, true, 0.98f, 0.35f},
      {250, false, 1.0f, 0.35f},
  };
  for (const Case& c : cases) {
    std::uint32_t t = c.t;
    auto v = ring_envelope(t, c.tail);
    ASSERT_TRUE(v) << c.t;
    EXPECT_FLOAT_EQ(v->loop, c.loop) << c.t;
    EXPECT_FLOAT_EQ(v->tail, c.tail_volume) << c.t;
    EXPECT_EQ(t, c.t + 1);
  }
  std::uint32_t full = kRingFullTick;
  EXPECT_FALSE(ring_envelope(full, true));
  EXPECT_EQ(full, kRingFullTick);
}

// One ring run on the current thread; the stop is sent before the sleep numbered `stop_at`.
struct Ring {
  FakeAudioOutput out;
  RingSender sender;
  std::vector<std::string> lines, errors;
  std::vector<std::size_t> loop_counts, tail_counts;  // at each sleep, before it plays
  std::vector<std::vector<float>> played;
  int sleeps = 0;
  int stop_at = 270;

  Ring() {
    out.files[kLoop] = FakeSound{0.5f, 30 * kTickFrames};  // 300 ms copies keep the refills coming
    out.files[kTail] = FakeSound{0.25f, 15 * kTickFrames};
  }
  void run() {
    RingEnvironment env;
    env.output = &out;
    env.sleep = [this](std::chrono::milliseconds d) {
      EXPECT_EQ(d.count(), 10);
      if (out.queues.size() == 2 && out.stream_open) {
        loop_counts.push_back(count(0));
        tail_counts.push_back(out.queues[1]->appended);
      }
      played.push_back(out.render(kTickFrames));
      if (++sleeps == stop_at) sender.send();
    };
    env.out_line = [this](const std::string& l) { lines.push_back(l); };
    env.err_line = [this](const std::string& l) { errors.push_back(l); };
    call_audio_thread(kLoop, kTail, sender.receiver(), env);
  }
  std::size_t count(std::size_t queue) const { return out.queues[queue]->appended; }
  const std::vector<float>& volumes(std::size_t queue) const { return out.queues[queue]->volumes; }
};

TEST(RingThread, RisesHoldsRefillsAndFadesOut) {
  Ring ring;
  ring.stop_at = 260;
  ring.run();
  EXPECT_TRUE(ring.errors.empty());
  EXPECT_EQ(ring.lines, (std::vector<std::string>{"[CallAudioManager] Audio thread started",
                                                   "[CallAudioManager] Output stream created",
                                                   "[CallAudioManager] Sinks created"}));
  const auto& loop = ring.volumes(0);
  const auto& tail = ring.volumes(1);
  // 0 at set-up, ticks 0 to 250, then 12 fade steps; nothing written from tick 251 on.
  ASSERT_EQ(loop.size(), 1u + 251u + 12u);
  ASSERT_EQ(tail.size(), loop.size());
  EXPECT_FLOAT_EQ(loop[1 + 0], 0.0f);
  EXPECT_FLOAT_EQ(tail[1 + 15], 0.24745f);
  EXPECT_FLOAT_EQ(tail[1 + 199], 0.24745f);
  EXPECT_FLOAT_EQ(tail[1 + 250], 0.35f);
  // The tail plays throughout here, so the loop is lowered to 0.98 of its level.
  EXPECT_FLOAT_EQ(loop[1 + 15], 0.98f * 0.707f);
  EXPECT_FLOAT_EQ(loop[1 + 250], 0.98f);

  // The first tail at tick 1 (10 ms in), then one per loop copy that ends.
  EXPECT_EQ(ring.out.queues[1]->appended, 1u + (ring.count(0) - 3u));
  EXPECT_EQ(ring.tail_counts[0], 0u);
  EXPECT_EQ(ring.tail_counts[1], 1u);
  for (std::size_t i = 0; i < ring.loop_counts.size() && i < 260; ++i) ASSERT_GE(ring.loop_counts[i], 2u) << i;

  // Fade: both queues take v × (1 − i/12), then stop; tail, loop and stream go in that order.
  for (int i = 0; i < kFadeSteps; ++i) {
    const float level = 0.98f * (1.0f - static_cast<float>(i) / 12.0f);
    EXPECT_FLOAT_EQ(loop[loop.size() - 12 + i], level) << i;
    EXPECT_FLOAT_EQ(tail[tail.size() - 12 + i], level) << i;
  }
  EXPECT_TRUE(ring.out.queues[0]->stopped);
  EXPECT_TRUE(ring.out.queues[1]->stopped);
  EXPECT_EQ(ring.out.events,
            (std::vector<std::string>{"stream opened", "queue 1 released", "queue 0 released", "stream released"}));
  EXPECT_EQ(ring.sleeps, 260 + 12);
}

TEST(RingThread, AStopBeforeTheFirstTickFadesSilence) {
  Ring ring;
  ring.sender.send();
  ring.run();
  EXPECT_EQ(ring.sleeps, 12);
  for (float v : ring.volumes(0)) EXPECT_EQ(v, 0.0f);
  for (const auto& block : ring.played) {
    for (float s : block) ASSERT_EQ(s, 0.0f);
  }
}

TEST(RingThread, WithoutTheTailTheLoopRingsAloneAtFullLevel) {
  Ring ring;
  ring.out.files.erase(kTail);
  ring.stop_at = 255;
  ring.run();
  EXPECT_TRUE(ring.errors.empty());
  EXPECT_EQ(ring.out.queues[1]->appended, 0u);
  EXPECT_FLOAT_EQ(ring.volumes(0)[1 + 15], 0.707f);
  EXPECT_FLOAT_EQ(ring.volumes(0)[1 + 250], 1.0f);
}

TEST(RingThread, FailingLoopCopiesQueueNoTails) {
  Ring ring;
  ring.out.max_opens[kLoop] = 1;  // only the first copy opens
  ring.stop_at = 60;
  ring.run();
  EXPECT_EQ(ring.count(0), 1u);
  EXPECT_EQ(ring.out.queues[1]->appended, 0u);
  EXPECT_EQ(ring.out.opens[kTail], 0);
  EXPECT_EQ(ring.out.opens[kLoop], 61);  // one refill attempt per tick
  EXPECT_TRUE(ring.errors.empty());
}

TEST(RingThread, SetUpFailuresWriteOneLineAndEnd) {
  struct Case {
    const char* name;
    std::function<void(FakeAudioOutput&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"no device", [](FakeAudioOutput& o) { o.no_device = true; }, "[CallAudioManager] Failed to create output stream"},
      {"loop queue", [](FakeAudioOutput& o) { o.failing_queue = 0; }, "[CallAudioManager] Failed to create loop sink"},
      {"tail queue", [](FakeAudioOutput& o) { o.failing_queue = 1; }, "[CallAudioManager] Failed to create tail sink"},
      {"no loop file", [](FakeAudioOutput& o) { o.files.erase(kLoop); },
       "[CallAudioManager] Failed to open loop file: No such file or directory (os error 2)"},
      {"undecodable", [](FakeAudioOutput& o) { o.undecodable.insert(kLoop); },
       "[CallAudioManager] Failed to decode initial loop file"},
  };
  for (const Case& c : cases) {
    Ring ring;
    c.arrange(ring.out);
    ring.run();
    EXPECT_EQ(ring.errors, std::vector<std::string>{c.error}) << c.name;
    EXPECT_EQ(ring.sleeps, 0) << c.name;
    EXPECT_FALSE(ring.out.stream_open) << c.name;
  }
}

}  // namespace
}  // namespace tuvimo::call_audio
