#include "platform/frame_schedule.h"

#include <algorithm>

namespace tuvimo::platform {

using namespace std::chrono_literals;

bool FrameGrid::take(ScheduleClock::time_point t) {
  if (due_ && t + kSlack < *due_ + interval_) return false;
  due_ = due_ && t - *due_ < 2 * interval_ ? *due_ + interval_ : t;
  return true;
}

ReadSchedule::ReadSchedule(Duration interval, bool damage_announced, TimePoint now)
    : interval_(interval),
      period_(damage_announced ? interval : std::max<Duration>(interval, kPollInterval)),
      settle_max_(std::max<Duration>(kQuiet, interval / 4)),
      grid_(interval),
      taken_grid_(interval),
      last_(now - 1h) {}

ReadSchedule::TimePoint ReadSchedule::slot(TimePoint now) const {
  // A millisecond early: the handler takes it from kSlack before its due time.
  const TimePoint at = grid_.anchored() ? grid_.due() + period_ - 1ms : now;
  return std::max(at, retry_at_);
}

ReadSchedule::TimePoint ReadSchedule::next_frame(bool wanted, TimePoint now) const {
  return wanted || offer_again_ || settling_ ? slot(now) : last_ + kStillFrame;
}

void ReadSchedule::damage_taken(TimePoint damaged_at, bool changed, TimePoint now) {
  settled_change_ = changed || settled_change_;
  const TimePoint open = slot(now);
  if (!settling_ && grid_.anchored() && damaged_at < open) {
    // Drawn before its slot opened, while the last one was taken: a source drawing at this rate
    // draws afresh within this slot, an interval after it drew that, and that picture is the one
    // to read (read then, the reads follow its drawing from then on; read now, every frame would
    // be as old as this one). A source that does not draw again is read just before the next slot.
    awaiting_fresh_ = true;
    settle_until_ = std::min(damaged_at + interval_ + settle_max_, open + interval_ - FrameGrid::kSlack);
  } else {
    if (!settling_ || awaiting_fresh_) settle_began_ = now;
    awaiting_fresh_ = false;
    settle_until_ = std::min(now + kQuiet, settle_began_ + settle_max_);
  }
  settling_ = true;
}

std::optional<ReadSchedule::TimePoint> ReadSchedule::settling(TimePoint now) const {
  if (settling_ && now < settle_until_) return settle_until_;
  return std::nullopt;
}

ReadSchedule::Read ReadSchedule::begin_read(bool changed, TimePoint now) {
  changed = settled_change_ || changed;
  settled_from_ = settling_ && !awaiting_fresh_ ? settle_began_ : now;
  settling_ = false;
  awaiting_fresh_ = false;
  settled_change_ = false;
  if (!changed && !offer_again_ && now < last_ + kStillFrame) return Read::Skip;  // damage elsewhere
  offer_again_ = false;
  last_ = now;
  return changed ? Read::Fresh : Read::Repeat;
}

bool ReadSchedule::settle_again(bool damaged_during_read, TimePoint read_at) {
  // The source drew while it was read, so the picture may be half drawn: read again once it has
  // been quiet, while the wait allows.
  if (!damaged_during_read || read_at >= settled_from_ + settle_max_) return false;
  settling_ = true;
  settle_began_ = settled_from_;
  settle_until_ = std::min(read_at + kQuiet, settled_from_ + settle_max_);
  settled_change_ = true;
  return true;
}

void ReadSchedule::read_failed(TimePoint now) { retry_at_ = now + period_; }

void ReadSchedule::handed_over(TimePoint t, bool declined) {
  last_ = t;
  grid_.take(t);
  declined_ = declined;
  if (!declined) taken_grid_ = grid_;
}

void ReadSchedule::page_ready() {
  if (!declined_) return;
  declined_ = false;
  offer_again_ = true;
  grid_ = taken_grid_;
}

}  // namespace tuvimo::platform
