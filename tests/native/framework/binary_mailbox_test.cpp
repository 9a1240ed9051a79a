// Binary channel messages waiting for their page: read once, by their document only, gone with it.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "framework/ipc/binary_mailbox.h"

namespace tuvimo::framework {
namespace {

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill = 7) { return std::vector<std::uint8_t>(n, fill); }

TEST(BinaryMailbox, AMessageIsReadOnceAndOnlyByItsDocument) {
  BinaryMailbox mailbox;
  const auto owner = mailbox.open_owner();
  const auto message = bytes(700 * 1024, 0x5A);
  auto token = mailbox.put(owner, "doc-a", message);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 32u);
  EXPECT_EQ(mailbox.pending_bytes(owner), message.size());

  EXPECT_EQ(mailbox.take(*token, "doc-b"), nullptr);  // another document
  EXPECT_EQ(mailbox.take(*token, ""), nullptr);
  EXPECT_EQ(mailbox.take("0123456789abcdef0123456789abcdef", "doc-a"), nullptr);
  auto read = mailbox.take(*token, "doc-a");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(*read, message);
  EXPECT_EQ(mailbox.take(*token, "doc-a"), nullptr);  // once
  EXPECT_EQ(mailbox.pending_bytes(owner), 0u);
  EXPECT_EQ(mailbox.pending_messages(), 0u);

  // An empty message is a message too.
  auto empty = mailbox.put(owner, "doc-a", {});
  ASSERT_TRUE(empty);
  auto got = mailbox.take(*empty, "doc-a");
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->empty());
}

TEST(BinaryMailbox, AClosedDocumentTakesItsUnreadMessagesAndRefusesNewOnes) {
  BinaryMailbox mailbox;
  const auto gone = mailbox.open_owner();
  const auto stays = mailbox.open_owner();
  auto lost = mailbox.put(gone, "old", bytes(10));
  auto kept = mailbox.put(stays, "other", bytes(10));
  ASSERT_TRUE(lost && kept);
  mailbox.close_owner(gone);
  EXPECT_EQ(mailbox.take(*lost, "old"), nullptr);
  EXPECT_FALSE(mailbox.put(gone, "old", bytes(10)));
  EXPECT_NE(mailbox.take(*kept, "other"), nullptr);
}

TEST(BinaryMailbox, APageThatDoesNotReadIsRefusedPastItsLimit) {
  BinaryMailbox mailbox(100);
  const auto owner = mailbox.open_owner();
  const auto other = mailbox.open_owner();
  auto first = mailbox.put(owner, "d", bytes(60));
  ASSERT_TRUE(first);
  EXPECT_FALSE(mailbox.put(owner, "d", bytes(41)));
  EXPECT_TRUE(mailbox.put(other, "e", bytes(100)));  // each page has its own limit
  EXPECT_TRUE(mailbox.put(owner, "d", bytes(40)));
  ASSERT_NE(mailbox.take(*first, "d"), nullptr);
  EXPECT_TRUE(mailbox.put(owner, "d", bytes(60)));  // reading makes room
}

TEST(BinaryMailbox, TokensAreDistinctAcrossThreads) {
  BinaryMailbox mailbox;
  const auto owner = mailbox.open_owner();
  std::vector<std::vector<std::string>> tokens(4);
  std::vector<std::thread> threads;
  for (auto& list : tokens) {
    threads.emplace_back([&mailbox, owner, &list] {
      for (int i = 0; i < 200; ++i) list.push_back(mailbox.put(owner, "d", bytes(16)).value_or(""));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& list : tokens) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), 800u);
  EXPECT_FALSE(all.contains(""));
  for (const auto& token : all) EXPECT_NE(mailbox.take(token, "d"), nullptr);
  EXPECT_EQ(mailbox.pending_bytes(owner), 0u);
}


TEST(BinaryMailbox, ALaneTakesItsDocumentsMessagesOnceAndGoesWithIt) {
  BinaryMailbox mailbox;
  const auto owner = mailbox.open_owner();
  const auto other = mailbox.open_owner();
  auto lane = mailbox.open_lane(owner);
  auto other_lane = mailbox.open_lane(other);
  ASSERT_TRUE(lane && other_lane);
  EXPECT_EQ(lane->size(), 32u);
  EXPECT_NE(*lane, *other_lane);
  auto first = mailbox.put(owner, "doc", bytes(10, 1));
  auto second = mailbox.put(owner, "doc", bytes(10, 2));
  auto foreign = mailbox.put(other, "doc", bytes(10, 3));
  ASSERT_TRUE(first && second && foreign);

  EXPECT_EQ(mailbox.take_by_lane(*lane, *foreign), nullptr);  // another document's
  EXPECT_EQ(mailbox.take_by_lane("0123456789abcdef0123456789abcdef", *first), nullptr);
  EXPECT_EQ(mailbox.take_by_lane("", *first), nullptr);
  auto got = mailbox.take_by_lane(*lane, *first);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->front(), 1);
  EXPECT_EQ(mailbox.pending_bytes(owner), 10u);
  EXPECT_EQ(mailbox.take_by_lane(*lane, *first), nullptr);  // once
  EXPECT_EQ(mailbox.take(*first, "doc"), nullptr);          // nor by the scheme after
  ASSERT_NE(mailbox.take(*second, "doc"), nullptr);         // the scheme reads the same messages
  EXPECT_EQ(mailbox.take_by_lane(*lane, *second), nullptr);

  auto unread = mailbox.put(owner, "doc", bytes(4));
  ASSERT_TRUE(unread);
  mailbox.close_owner(owner);
  EXPECT_FALSE(mailbox.has_lane(*lane));
  EXPECT_TRUE(mailbox.has_lane(*other_lane));
  EXPECT_EQ(mailbox.take_by_lane(*lane, *unread), nullptr);
  EXPECT_FALSE(mailbox.open_lane(owner));
}

TEST(BinaryMailbox, AReplyReachesTheHandlerOfItsLanesDocumentAndChannelUntilItGoes) {
  BinaryMailbox mailbox;
  const auto owner = mailbox.open_owner();
  const auto other = mailbox.open_owner();
  const auto ticket = mailbox.open_lane(owner).value();
  std::vector<std::string> heard;
  auto recorder = [&heard](std::string name) {
    return [&heard, name](std::string_view text) { heard.push_back(name + ":" + std::string(text)); };
  };
  const auto first = mailbox.set_reply_handler(owner, 7, recorder("first"));
  ASSERT_NE(first, 0u);
  ASSERT_NE(mailbox.set_reply_handler(other, 8, recorder("other")), 0u);
  EXPECT_TRUE(mailbox.reply_by_lane(ticket, 7, "12"));
  EXPECT_FALSE(mailbox.reply_by_lane(ticket, 8, "13"));  // another document's channel
  EXPECT_FALSE(mailbox.reply_by_lane("0123456789abcdef0123456789abcdef", 7, "14"));
  // A later handler replaces the earlier, whose key then drops nothing.
  const auto second = mailbox.set_reply_handler(owner, 7, recorder("second"));
  mailbox.drop_reply_handler(first);
  EXPECT_TRUE(mailbox.reply_by_lane(ticket, 7, "15"));
  mailbox.drop_reply_handler(second);
  EXPECT_FALSE(mailbox.reply_by_lane(ticket, 7, "16"));
  // The owner's handlers go with it, and a closed owner keeps none.
  mailbox.set_reply_handler(owner, 9, recorder("third"));
  mailbox.close_owner(owner);
  EXPECT_FALSE(mailbox.reply_by_lane(ticket, 9, "17"));
  EXPECT_EQ(mailbox.set_reply_handler(owner, 9, recorder("late")), 0u);
  EXPECT_EQ(heard, (std::vector<std::string>{"first:12", "second:15"}));
}

}  // namespace
}  // namespace tuvimo::framework
