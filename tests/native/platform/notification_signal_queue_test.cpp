// Signals of the notification server that come before their Notify's id is recorded: they wait
// only while a Notify is under way, are handed on in order ahead of later ones, and the rest go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/notification_signal_queue.h"

namespace tuvimo::platform {
namespace {

using Kind = NotificationSignal::Kind;

std::vector<std::string> texts(const std::vector<NotificationSignal>& signals) {
  std::vector<std::string> out;
  for (const auto& s : signals) out.push_back(std::to_string(s.id) + ":" + s.text);
  return out;
}

TEST(NotificationSignalQueue, SignalsBeforeTheIdIsRecordedAreHandedOnInOrderAheadOfLaterOnes) {
  NotificationSignalQueue queue;
  queue.begin_show();
  EXPECT_TRUE(queue.wait({Kind::token, 7, "token-7"}));
  EXPECT_TRUE(queue.wait({Kind::action, 9, "other program"}));
  EXPECT_TRUE(queue.wait({Kind::action, 7, "default"}));
  EXPECT_TRUE(queue.end_show(7u));
  // The next signal for 7 comes after those that waited.
  EXPECT_EQ(texts(queue.take(7, NotificationSignal{Kind::closed, 7, "later"})),
            (std::vector<std::string>{"7:token-7", "7:default", "7:later"}));
  EXPECT_TRUE(queue.take(7).empty());
  // No Notify under way: what waited for another id is dropped, and new strangers do not wait.
  EXPECT_TRUE(queue.take(9).empty());
  EXPECT_FALSE(queue.wait({Kind::action, 9, "again"}));
}

TEST(NotificationSignalQueue, OverlappingShowsAFailedShowAndAnIdWithoutSignals) {
  NotificationSignalQueue queue;
  queue.begin_show();
  queue.begin_show();
  queue.wait({Kind::action, 3, "for the second"});
  EXPECT_FALSE(queue.end_show(std::nullopt));  // the first failed: the second's click still waits
  EXPECT_FALSE(queue.end_show(2u));           // nothing came for 2
  EXPECT_TRUE(queue.take(3).empty());         // no show under way: the click for 3 is gone
  queue.begin_show();
  queue.wait({Kind::action, 4, "x"});
  queue.begin_show();
  EXPECT_TRUE(queue.end_show(4u));
  EXPECT_EQ(texts(queue.take(4)), (std::vector<std::string>{"4:x"}));
}

TEST(NotificationSignalQueue, AFloodOfStrangersKeepsOnlyTheNewest) {
  NotificationSignalQueue queue;
  queue.begin_show();
  for (unsigned i = 0; i < NotificationSignalQueue::kMaxWaiting + 10; ++i) queue.wait({Kind::action, 100 + i, "x"});
  EXPECT_FALSE(queue.end_show(100u));  // pushed out by the flood
  queue.begin_show();
  for (unsigned i = 0; i < NotificationSignalQueue::kMaxWaiting + 10; ++i) queue.wait({Kind::action, 100 + i, "x"});
  EXPECT_TRUE(queue.end_show(100 + NotificationSignalQueue::kMaxWaiting + 9));
}

}  // namespace
}  // namespace tuvimo::platform
