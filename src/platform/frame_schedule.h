#pragma once
// When a source that reads frames on its own reads them: the frame handler's pacing grid, which
// both follow, and the read schedule of a source that is told of changes (damage) or polls.
// Pure arithmetic on the times given, so it runs the same on a fake clock.

#include <chrono>
#include <optional>

namespace tuvimo::platform {

using ScheduleClock = std::chrono::steady_clock;

// Frames fall due on a grid of intervals from the first one taken. A frame is taken from
// kSlack before its due time; the grid moves on by an interval for a frame taken in time, and
// to the frame itself after a gap of two intervals.
class FrameGrid {
 public:
  static constexpr std::chrono::milliseconds kSlack{2};

  explicit FrameGrid(ScheduleClock::duration interval) : interval_(interval) {}
  // Whether a frame at t is taken; the grid moves on when it is.
  bool take(ScheduleClock::time_point t);
  bool anchored() const { return due_.has_value(); }
  // The last due time (the epoch before the first frame).
  ScheduleClock::time_point due() const { return due_.value_or(ScheduleClock::time_point{}); }
  ScheduleClock::duration interval() const { return interval_; }

 private:
  ScheduleClock::duration interval_;
  std::optional<ScheduleClock::time_point> due_;
};

// The read schedule of a source: a frame falls due in the slot the handler will take it in; a due
// frame whose damage is still coming in waits until the source has been quiet for a moment (at
// most a quarter interval), since read at once it would catch the picture half drawn; a still
// source gets its last frame again once a second; a failed read is tried again a period later.
class ReadSchedule {
 public:
  using TimePoint = ScheduleClock::time_point;
  using Duration = ScheduleClock::duration;
  static constexpr std::chrono::milliseconds kQuiet{3};
  static constexpr std::chrono::seconds kStillFrame{1};
  // A source that is not told of changes is polled at most this often.
  static constexpr std::chrono::microseconds kPollInterval{16'666};

  enum class Read { Skip, Repeat, Fresh };

  ReadSchedule(Duration interval, bool damage_announced, TimePoint now);

  // The time the next frame falls due (at or before now: due now). `wanted`: something changed
  // or may have (without damage, always).
  TimePoint next_frame(bool wanted, TimePoint now) const;
  // Damage taken while a frame is due: `damaged_at` is when it was drawn, `changed` whether it
  // covered the picture.
  void damage_taken(TimePoint damaged_at, bool changed, TimePoint now);
  // While a due frame waits for the source to be quiet: until when.
  std::optional<TimePoint> settling(TimePoint now) const;
  // The due frame's read begins: what to hand over (nothing, the last frame again, a new read).
  Read begin_read(bool changed, TimePoint now);
  // After a read, with damage announced while it ran: true when the frame waits to read again.
  bool settle_again(bool damaged_during_read, TimePoint read_at);
  void read_failed(TimePoint now);
  // A frame was handed over at t; `declined`: the handler did not take it (the page lags).
  void handed_over(TimePoint t, bool declined);
  // The page caught up: a declined frame is offered again at once, from the grid of the last
  // frame the handler took, since waiting for the next interval would cost a whole interval.
  void page_ready();
  // A frame offered again goes at once, without waiting for damage to settle.
  bool offering_again() const { return offer_again_; }

 private:
  TimePoint slot(TimePoint now) const;

  Duration interval_;
  Duration period_;  // between slots: the interval, or the poll interval without damage
  Duration settle_max_;
  FrameGrid grid_;
  FrameGrid taken_grid_;  // as it was after the last frame the handler took
  TimePoint last_;        // the last hand-over (or read attempt)
  TimePoint retry_at_{};  // no read before this after a failed one
  bool settling_ = false;
  bool awaiting_fresh_ = false;  // waiting for the source to draw afresh within the slot
  bool settled_change_ = false;
  TimePoint settle_began_{}, settle_until_{}, settled_from_{};
  bool declined_ = false;
  bool offer_again_ = false;
};

}  // namespace tuvimo::platform
