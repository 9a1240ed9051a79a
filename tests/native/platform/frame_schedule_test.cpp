#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/fake/fake_display_clock.h"
#include "platform/frame_schedule.h"

namespace tuvimo::platform {
namespace {

using namespace std::chrono_literals;
using fake::FakeDisplayClock;
using Read = ReadSchedule::Read;

constexpr auto k30fps = 33'333us;

// The handler's grid: frames against the due times they are taken at, or not.
TEST(FrameGrid, TakesFromTheSlackBeforeEachDueTimeAndRestartsAfterAGapOfTwo) {
  FakeDisplayClock clock;
  const auto t0 = clock.now();
  FrameGrid grid(k30fps);
  struct Step {
    std::chrono::microseconds at;  // from t0
    bool taken;
    std::chrono::microseconds due;  // from t0, after the step
  };
  const Step steps[] = {
      {0us, true, 0us},                  // the first frame anchors the grid
      {31'300us, false, 0us},            // more than the slack early
      {31'400us, true, 33'333us},        // within it: one interval on
      {33'333us + 50ms, true, 66'666us},  // under two intervals late: still one interval on
      {66'666us + 70ms, true, 136'666us}, // over two late: the grid restarts at the frame
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(grid.take(t0 + step.at), step.taken);
    EXPECT_EQ(grid.due(), t0 + step.due);
  }
}

// Runs a source that draws all the time through the schedule on the fake clock for a second, the
// way the capture loop does: sleep until the next frame is due, then read it. `read` says whether
// a read succeeds.
struct ScheduleRun {
  int attempts = 0;
  int handed_over = 0;
  int taken = 0;
};
ScheduleRun run_for_a_second(bool damage, const std::function<bool(int)>& read) {
  FakeDisplayClock clock;
  ReadSchedule schedule(k30fps, damage, clock.now());
  FrameGrid handler(k30fps);
  const auto end = clock.now() + 1s;
  ScheduleRun r;
  while (clock.now() < end && r.attempts < 1000) {
    const auto next = schedule.next_frame(true, clock.now());
    if (next > clock.now()) {
      clock.set(next);
      continue;
    }
    if (schedule.begin_read(true, clock.now()) == Read::Skip) continue;
    if (!read(r.attempts++)) {
      schedule.read_failed(clock.now());
      continue;
    }
    ++r.handed_over;
    const bool taken = handler.take(clock.now());
    r.taken += taken;
    schedule.handed_over(clock.now(), !taken);
  }
  return r;
}

TEST(ReadSchedule, FailingReadsAreTriedAgainAPeriodLaterNotAtOnce) {
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "with damage" : "polled");
    // Reads that fail from the start, and reads that start failing once the grid is anchored.
    for (const int good : {0, 5}) {
      const ScheduleRun r = run_for_a_second(damage, [&](int attempt) { return attempt < good; });
      EXPECT_LE(r.attempts, 32) << "a failed read must not be retried in a tight loop";
      EXPECT_GE(r.attempts, 25) << "the read is still tried at the frame rate";
    }
  }
}

TEST(ReadSchedule, FramesFallInTheHandlersSlotsSoNoneIsReadInVain) {
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "with damage" : "polled");
    const ScheduleRun r = run_for_a_second(damage, [](int) { return true; });
    EXPECT_GE(r.handed_over, 29);
    EXPECT_LE(r.handed_over, 31);
    EXPECT_EQ(r.taken, r.handed_over) << "every frame read is one the handler takes";
  }
}

TEST(ReadSchedule, AStillSourceGetsItsLastFrameOnceASecond) {
  FakeDisplayClock clock;
  ReadSchedule schedule(k30fps, true, clock.now());
  ASSERT_EQ(schedule.begin_read(true, clock.now()), Read::Fresh);
  schedule.handed_over(clock.now(), false);
  const auto first = clock.now();
  EXPECT_EQ(schedule.next_frame(false, clock.now()), first + 1s);
  clock.advance(500ms);
  EXPECT_EQ(schedule.begin_read(false, clock.now()), Read::Skip) << "damage elsewhere on the root";
  clock.set(first + 1s);
  EXPECT_EQ(schedule.begin_read(false, clock.now()), Read::Repeat);
}

TEST(ReadSchedule, ADueFrameWaitsForTheSourceToBeQuietButNotPastAQuarterInterval) {
  FakeDisplayClock clock;
  ReadSchedule schedule(k30fps, true, clock.now());
  const auto t0 = clock.now();
  const auto cap = ScheduleClock::duration(k30fps) / 4;
  // Damage keeps coming every 2 ms: each extends the wait by the quiet time, up to the cap.
  schedule.damage_taken(t0, true, t0);
  EXPECT_EQ(schedule.settling(t0), t0 + ReadSchedule::kQuiet);
  clock.advance(2ms);
  schedule.damage_taken(clock.now(), true, clock.now());
  EXPECT_EQ(schedule.settling(clock.now()), t0 + 2ms + ReadSchedule::kQuiet);
  clock.advance(4ms);
  schedule.damage_taken(clock.now(), true, clock.now());
  EXPECT_EQ(schedule.settling(clock.now()), t0 + cap) << "capped at a quarter interval";
  clock.set(t0 + cap);
  EXPECT_EQ(schedule.settling(clock.now()), std::nullopt);
  EXPECT_EQ(schedule.begin_read(false, clock.now()), Read::Fresh) << "the settled change is read";
  // Damage during that read, while the cap allows none more: handed over as read.
  EXPECT_FALSE(schedule.settle_again(true, clock.now()));
}

TEST(ReadSchedule, ADeclinedFrameIsOfferedAgainAtOnceWhenThePageCatchesUp) {
  FakeDisplayClock clock;
  ReadSchedule schedule(k30fps, true, clock.now());
  const auto t0 = clock.now();
  schedule.begin_read(true, t0);
  schedule.handed_over(t0, false);  // taken: the grid is anchored at t0
  clock.set(t0 + k30fps);
  schedule.begin_read(true, clock.now());
  schedule.handed_over(clock.now(), true);  // declined
  EXPECT_FALSE(schedule.offering_again());
  schedule.page_ready();
  EXPECT_TRUE(schedule.offering_again());
  // From the grid of the frame taken, so its slot is already open.
  EXPECT_LE(schedule.next_frame(false, clock.now()), clock.now());
  EXPECT_EQ(schedule.begin_read(false, clock.now()), Read::Repeat);
  EXPECT_FALSE(schedule.offering_again());
}

}  // namespace
}  // namespace tuvimo::platform
