// The live frame handler on a clock the test moves: flow control, pacing, change detection,
// quality adaptation, sequences, failures and the end of a page that is gone.

#include <gtest/gtest.h>

#include "screen_capture/frame_handler.h"
#include "screen_capture/handler_fixtures.h"
#include "screen_capture/worker_pool.h"

namespace tuvimo::screen_capture {
namespace {

using namespace testing;
using platform::fake::solid_frame;

WorkerPool& test_pool() {
  static WorkerPool pool(2);
  return pool;
}

struct Handler {
  explicit Handler(std::uint32_t fps = 30, std::uint8_t quality = 90, std::optional<std::uint32_t> max_width = {}) {
    HandlerSettings s;
    s.emit = [this](const ScreenCaptureEnded& e) { ended.push_back(e); };
    s.fps = fps;
    s.quality = quality;
    s.max_width = max_width;
    s.on_frame = channel;
    s.stop = stop;
    s.ack = ack;
    s.clock = [this] {
      const TimePoint t = clock.read();
      // The third read of a frame falls inside the work on its packet.
      if (ack_during_work && clock.reads == 3) acknowledge();
      return t;
    };
    s.processors = 16;  // 8 strips
    s.pool = &test_pool();
    handler = std::make_unique<LiveFrameHandler>(std::move(s));
  }
  // A frame of one colour at t, whose work takes `work`.
  void frame(TimePoint t, std::uint32_t rgba, std::chrono::nanoseconds work = 0ns, std::uint32_t w = 1280,
             std::uint32_t h = 720) {
    frames.push_back(solid_frame(w, h, rgba));
    clock.frame(t, work);
    handler->on_frame(view(frames.back()), control);
  }
  void acknowledge() { ack->store(0); }

  bool ack_during_work = false;  // the page acknowledges while a packet is being made
  FakeClock clock;
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint32_t>> ack = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::vector<ScreenCaptureEnded> ended;
  std::vector<platform::fake::FakeFrame> frames;
  CountingControl control;
  std::unique_ptr<LiveFrameHandler> handler;
};

TEST(LiveFrameHandler, OutputSizes) {
  struct Case {
    std::uint32_t w, h;
    std::optional<std::uint32_t> mw, mh;
    OutputSize want;
  };
  const Case cases[] = {
      {1920, 1080, {}, {}, {1920, 1080}}, {1920, 1080, 1280, {}, {1280, 720}}, {1366, 768, {}, 720, {1280, 720}},
      {3, 5, {}, {}, {2, 4}},             {1920, 1080, 0, {}, {1920, 1080}},   {1921, 1081, {}, {}, {1920, 1080}},
      {1, 1, {}, {}, {2, 2}},             {1920, 1080, 4000, {}, {1920, 1080}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_size(c.w, c.h, c.mw, c.mh), c.want) << c.w << "x" << c.h;
  }
  EXPECT_EQ(frame_interval(30), 33333us);
  EXPECT_EQ(frame_interval(0), 1s);
  EXPECT_EQ(frame_interval(61), 16666us);
}

TEST(LiveFrameHandler, FirstFrameIsAKeyFrameWithSequenceOne) {
  Handler h;
  h.frame(h.clock.base, 0x102030FF);
  ASSERT_EQ(h.channel->count(), 1u);
  const Packet p = h.channel->last();
  EXPECT_EQ(p.sequence, 1u);
  EXPECT_EQ(p.width, 1280u);
  EXPECT_EQ(p.height, 720u);
  ASSERT_EQ(p.count, 8u);
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(p.strips[i].y, 96 * i);
    EXPECT_EQ(p.strips[i].rows, i < 7 ? 96u : 48u);
  }
  std::size_t jpeg = 0;
  for (const auto& s : p.strips) jpeg += s.length;
  EXPECT_EQ(p.bytes, 20 + 12 * 8 + jpeg);
  EXPECT_EQ(h.ack->load(), 1u);
}

TEST(LiveFrameHandler, PacingAt30FramesPerSecond) {
  Handler h;
  const TimePoint t0 = h.clock.base;
  h.frame(t0, 0x000000FF);  // next_due was t0 − 1 s: more than two intervals late, so it becomes t0
  EXPECT_EQ(h.handler->next_due(), t0);
  h.acknowledge();
  h.frame(t0 + 31300us, 0x111111FF);  // 31.3 ms after next_due: dropped
  EXPECT_EQ(h.channel->count(), 1u);
  h.frame(t0 + 31400us, 0x222222FF);  // 31.4 ms: processed, next_due one interval on
  EXPECT_EQ(h.channel->count(), 2u);
  EXPECT_EQ(h.handler->next_due(), t0 + 33333us);
  h.acknowledge();
  const TimePoint due = h.handler->next_due();
  h.frame(due + 50ms, 0x333333FF);  // less than two intervals late: one interval on
  EXPECT_EQ(h.handler->next_due(), due + 33333us);
  h.acknowledge();
  const TimePoint late = h.handler->next_due() + 70ms;
  h.frame(late, 0x444444FF);  // more than two intervals late: the cadence restarts at the frame
  EXPECT_EQ(h.handler->next_due(), late);
  EXPECT_EQ(h.channel->count(), 4u);
}

TEST(LiveFrameHandler, UnacknowledgedPacketsHoldFramesForOneSecondThenAKeyFrame) {
  Handler h;
  const TimePoint t0 = h.clock.base;
  h.frame(t0, 0x000000FF);
  h.frame(t0 + 400ms, 0x101010FF);  // pending for 0.4 s: made ready, nothing sent
  EXPECT_EQ(h.channel->count(), 1u);
  EXPECT_EQ(h.ack->load(), 1u);
  EXPECT_EQ(h.handler->prev_hashes().size(), 8u);
  // Declined for the page alone, so the binding may offer the next frame once it acknowledges.
  EXPECT_EQ(h.control.declined, 1);
  h.frame(t0 + 1s, 0x000000FF);  // pending for exactly 1 s: all strips again, even unchanged
  ASSERT_EQ(h.channel->count(), 2u);
  EXPECT_EQ(h.channel->last().count, 8u);
  EXPECT_EQ(h.channel->last().sequence, 2u);
  EXPECT_EQ(h.ack->load(), 2u);
  EXPECT_EQ(h.control.declined, 1);
  // A frame paced out (too early after the last) is not the page's doing: not declined.
  h.acknowledge();
  h.frame(t0 + 1s + 10ms, 0x202020FF);
  EXPECT_EQ(h.channel->count(), 2u);
  EXPECT_EQ(h.control.declined, 1);
}

TEST(LiveFrameHandler, TheNextPacketIsMadeWhileOneIsInFlightAndLeavesAtTheAcknowledgement) {
  Handler h;
  const TimePoint t0 = h.clock.base;
  h.frame(t0, 0x000000FF);
  h.frame(t0 + 34ms, 0x101010FF);  // in flight: made ready, not sent
  EXPECT_EQ(h.channel->count(), 1u);
  EXPECT_TRUE(h.handler->holds_packet());
  h.frame(t0 + 50ms, 0x202020FF);  // one is ready already: this one is left
  EXPECT_EQ(h.channel->count(), 1u);
  EXPECT_EQ(h.control.declined, 2);
  h.acknowledge();
  h.frame(t0 + 70ms, 0x303030FF);  // the ready packet leaves, and this frame is made ready in turn
  ASSERT_EQ(h.channel->count(), 2u);
  EXPECT_EQ(h.channel->last().sequence, 2u);
  EXPECT_EQ(h.ack->load(), 2u);
  EXPECT_TRUE(h.handler->holds_packet());
  EXPECT_EQ(h.control.declined, 3);
  // What left is the frame made ready, exactly as if it had been sent when it came.
  Handler sent_at_once;
  sent_at_once.frame(t0, 0x000000FF);
  sent_at_once.acknowledge();
  sent_at_once.frame(t0 + 34ms, 0x101010FF);
  ASSERT_EQ(sent_at_once.channel->count(), 2u);
  EXPECT_EQ(h.channel->raw[1], sent_at_once.channel->raw[1]);
  // Unacknowledged for a second: the ready packet is dropped for a key frame of the new frame.
  h.frame(t0 + 70ms + 1s, 0x404040FF);
  ASSERT_EQ(h.channel->count(), 3u);
  EXPECT_EQ(h.channel->last().sequence, 3u);
  EXPECT_EQ(h.channel->last().count, 8u);
  EXPECT_FALSE(h.handler->holds_packet());
}

TEST(LiveFrameHandler, APacketMadeWhileThePageAcknowledgesLeavesAtOnce) {
  Handler h;
  const TimePoint t0 = h.clock.base;
  h.frame(t0, 0x000000FF);
  h.ack_during_work = true;
  h.frame(t0 + 34ms, 0x101010FF);  // in flight when it came, acknowledged while it was made
  ASSERT_EQ(h.channel->count(), 2u);
  EXPECT_EQ(h.channel->last().sequence, 2u);
  EXPECT_EQ(h.ack->load(), 2u);
  EXPECT_FALSE(h.handler->holds_packet());
  EXPECT_EQ(h.control.declined, 0);  // taken: the binding keeps its cadence
  // The same packet as one made after the acknowledgement.
  Handler sent_at_once;
  sent_at_once.frame(t0, 0x000000FF);
  sent_at_once.acknowledge();
  sent_at_once.frame(t0 + 34ms, 0x101010FF);
  ASSERT_EQ(sent_at_once.channel->count(), 2u);
  EXPECT_EQ(h.channel->raw[1], sent_at_once.channel->raw[1]);
  // Not acknowledged meanwhile: held and declined.
  h.ack_during_work = false;
  h.frame(t0 + 68ms, 0x202020FF);
  EXPECT_EQ(h.channel->count(), 2u);
  EXPECT_TRUE(h.handler->holds_packet());
  EXPECT_EQ(h.control.declined, 1);
  // The held packet leaves at the acknowledgement, and the one made in turn right after it when
  // the page acknowledges during its making; never two in flight.
  h.acknowledge();
  h.ack_during_work = true;
  h.frame(t0 + 102ms, 0x303030FF);
  ASSERT_EQ(h.channel->count(), 4u);
  EXPECT_EQ(h.channel->packets[2].sequence, 3u);
  EXPECT_EQ(h.channel->packets[3].sequence, 4u);
  EXPECT_EQ(h.ack->load(), 4u);
  EXPECT_FALSE(h.handler->holds_packet());
  EXPECT_EQ(h.control.declined, 1);
}

TEST(LiveFrameHandler, IdenticalFramesSendNothingAndOnlyChangedBandsGo) {
  Handler h;
  const TimePoint t0 = h.clock.base;
  h.frame(t0, 0x445566FF);
  h.acknowledge();
  h.frame(t0 + 40ms, 0x445566FF);
  EXPECT_EQ(h.channel->count(), 1u);
  EXPECT_EQ(h.handler->sequence(), 1u);
  EXPECT_EQ(h.ack->load(), 0u);
  // Only the top band changes.
  auto top = solid_frame(1280, 720, 0x445566FF);
  top.pixels[4 * 10] = 0;
  h.clock.frame(t0 + 80ms);
  h.handler->on_frame(view(top), h.control);
  ASSERT_EQ(h.channel->count(), 2u);
  EXPECT_EQ(h.channel->last().count, 1u);
  EXPECT_EQ(h.channel->last().strips[0].y, 0u);
  // A new output size sends every band at it.
  h.acknowledge();
  h.frame(t0 + 120ms, 0x445566FF, 0ns, 1280, 718);
  ASSERT_EQ(h.channel->count(), 3u);
  EXPECT_EQ(h.channel->last().height, 718u);
  EXPECT_EQ(h.channel->last().count, 8u);
}

TEST(LiveFrameHandler, QualityFollowsTheWorkWithATwoSecondHold) {
  Handler h;
  TimePoint t = h.clock.base;
  std::uint32_t colour = 1;
  auto next = [&](std::chrono::nanoseconds gap, std::chrono::nanoseconds work) {
    t += gap;
    h.frame(t, (colour++ << 8) | 0xFF, work);
    h.acknowledge();
  };
  next(0ns, 30ms);  // within 2 s of construction: no change however long the work
  EXPECT_EQ(h.handler->quality(), 90);
  const std::uint8_t down[] = {86, 82, 78, 78};
  for (std::uint8_t want : down) {
    next(2s, 30ms);  // 30 ms > 80 % of 33.333 ms
    EXPECT_EQ(h.handler->quality(), want);
  }
  next(2s, 0ns);
  EXPECT_EQ(h.handler->quality(), 80);
  // The change empties the hashes: the next processed frame is a key frame.
  EXPECT_TRUE(h.handler->prev_hashes().empty());
  next(100ms, 0ns);
  EXPECT_EQ(h.channel->last().count, 8u);
  EXPECT_EQ(h.handler->quality(), 80);  // within 2 s of the change
  for (std::uint8_t want : {82, 84, 86, 88, 90, 90}) {
    next(2s, 10ms);  // under half the interval
    EXPECT_EQ(h.handler->quality(), want);
  }
}

TEST(LiveFrameHandler, SequenceWrapsToOne) {
  Handler h;
  h.handler->set_sequence(0xFFFFFFFF);
  h.frame(h.clock.base, 0x000000FF);
  EXPECT_EQ(h.channel->last().sequence, 1u);
}

TEST(LiveFrameHandler, FailuresArePrintedOnceAndEveryHundredAndTwentiethIsAnnounced) {
  Handler h;
  TimePoint t = h.clock.base;
  ::testing::internal::CaptureStdout();
  for (int i = 1; i <= 240; ++i) {
    t += 40ms;
    h.frame(t, 0, 0ns, 0, 720);  // an empty frame
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[ScreenCapture] Ошибка кодирования кадра: Пустой кадр\n");
  ASSERT_EQ(h.ended.size(), 2u);
  EXPECT_EQ(h.ended[0].reason, "error");
  EXPECT_EQ(h.ended[0].message, "Пустой кадр");
  EXPECT_EQ(capture_ended_payload(h.ended[0]), R"({"reason":"error","message":"Пустой кадр"})");
  EXPECT_EQ(h.channel->count(), 0u);
  EXPECT_EQ(h.handler->failures(), 240u);
  EXPECT_EQ(h.control.stops, 0);  // capture goes on
}

TEST(LiveFrameHandler, AShortOrMisreadFrameFailsWithoutAPacket) {
  Handler h;
  auto shorter = solid_frame(64, 64, 0xFFFFFFFF);
  shorter.pixels.resize(100);
  auto misread = solid_frame(64, 64, 0xFFFFFFFF);
  misread.read_error = "Windows API error: device lost";
  ::testing::internal::CaptureStdout();
  h.clock.frame(h.clock.base);
  h.handler->on_frame(view(shorter), h.control);
  h.clock.frame(h.clock.base + 40ms);
  h.handler->on_frame(view(misread), h.control);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[ScreenCapture] Ошибка кодирования кадра: Size of buffer is smaller than required\n");
  EXPECT_EQ(h.handler->failures(), 2u);
  EXPECT_EQ(h.channel->count(), 0u);
}

TEST(LiveFrameHandler, BgrxFramesWithPaddedRowsArePackedToRgba) {
  Handler h;
  auto bgrx = solid_frame(64, 16, 0);
  bgrx.layout = platform::PixelLayout::Bgrx;
  bgrx.stride = 64 * 4 + 32;
  bgrx.pixels.assign(std::size_t{bgrx.stride} * 16, 0);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::uint8_t* p = &bgrx.pixels[y * bgrx.stride + x * 4];
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 0;  // B, G, R, unused
    }
  h.clock.frame(h.clock.base);
  h.handler->on_frame(view(bgrx), h.control);
  ASSERT_EQ(h.channel->count(), 1u);
  Handler rgba;
  rgba.frame(rgba.clock.base, 0x3264C8FF, 0ns, 64, 16);
  EXPECT_EQ(h.channel->raw[0], rgba.channel->raw[0]);
}

TEST(LiveFrameHandler, AStopFlagOrAGonePageEndsTheCapture) {
  Handler h;
  h.stop->store(true);
  h.frame(h.clock.base, 0x000000FF);
  EXPECT_EQ(h.control.stops, 1);
  EXPECT_EQ(h.channel->count(), 0u);

  Handler gone;
  gone.channel->refuse = true;
  ::testing::internal::CaptureStdout();
  gone.frame(gone.clock.base, 0x000000FF);
  gone.frame(gone.clock.base + 40ms, 0x000000FF);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // One line, in the log's own language throughout.
  EXPECT_EQ(out, "[ScreenCapture] Не удалось отправить кадр: страница канала закрыта\n");
  EXPECT_EQ(gone.ack->load(), 0u);
  EXPECT_TRUE(gone.handler->prev_hashes().empty());
  EXPECT_GE(gone.control.stops, 1);  // the page never comes back: the binding is asked to stop
  EXPECT_TRUE(gone.ended.empty());
}

}  // namespace
}  // namespace tuvimo::screen_capture
