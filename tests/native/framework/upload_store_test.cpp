// Byte arguments sent ahead of their calls: each claimed once, by its own document, in time; a
// document's unclaimed uploads bounded; and the message's byte arguments read from both ways.
#include <gtest/gtest.h>

#include <set>

#include "framework/base64.h"
#include "framework/ipc/byte_args.h"
#include "framework/ipc/upload_store.h"

namespace tuvimo::framework {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }

class UploadStoreTest : public ::testing::Test {
 protected:
  UploadStore::Clock::time_point now{};
  UploadStore store{1000, 30s, [this] { return now; }};
};

TEST_F(UploadStoreTest, AnUploadIsClaimedOnceByItsOwnerBeforeItExpires) {
  auto token = store.put(1, bytes(10, 7));
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 32u);
  EXPECT_EQ(store.take(2, *token), std::nullopt);  // another document's
  EXPECT_EQ(store.take(1, "0123456789abcdef0123456789abcdef"), std::nullopt);
  now += 29s;
  EXPECT_EQ(store.take(1, *token), bytes(10, 7));  // still its own after that look
  EXPECT_EQ(store.take(1, *token), std::nullopt);  // used
  EXPECT_EQ(store.held_bytes(1), 0u);

  auto late = store.put(1, bytes(10, 8));
  now += 30s;
  EXPECT_EQ(store.take(1, *late), std::nullopt);
  EXPECT_EQ(store.held_bytes(1), 0u);
}

TEST_F(UploadStoreTest, TokensAreFreshAndRandom) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto token = store.put(1, {});
    ASSERT_TRUE(token);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST_F(UploadStoreTest, AnOwnersUnclaimedUploadsStayUnderItsLimitAndGoWithIt) {
  auto first = store.put(1, bytes(600, 1));
  ASSERT_TRUE(first);
  EXPECT_FALSE(store.put(1, bytes(401, 2)));  // 1001 in all
  auto other = store.put(2, bytes(1000, 3));  // another owner's limit is its own
  ASSERT_TRUE(other);
  EXPECT_TRUE(store.put(1, bytes(400, 4)));
  EXPECT_EQ(store.held_bytes(1), 1000u);
  ASSERT_TRUE(store.take(1, *first));
  EXPECT_TRUE(store.put(1, bytes(600, 5)));  // claimed bytes no longer count

  store.drop_owner(1);
  EXPECT_EQ(store.held_bytes(1), 0u);
  EXPECT_TRUE(store.drop_expired());  // owner 2's is still held
  now += 31s;
  EXPECT_FALSE(store.drop_expired());
  EXPECT_EQ(store.take(2, *other), std::nullopt);
}

// The byte arguments of one message, inline and uploaded, as the bridge reads them.
TEST_F(UploadStoreTest, AMessagesByteArgumentsAreReadFromBothWaysAndEveryUploadIsClaimed) {
  const std::string inline_text = encode_base64("\x01\x02\xFF");
  auto good = store.put(1, bytes(5, 9));
  ASSERT_TRUE(good);
  Json inline_bytes = {{"pngBytes", inline_text}};
  Json uploads = {{"fileData", *good}};
  auto read = read_byte_args("save", &inline_bytes, &uploads, store, 1);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (ByteArgs{{"fileData", bytes(5, 9)}, {"pngBytes", {1, 2, 255}}}));
  EXPECT_EQ(inline_bytes["pngBytes"], "");  // emptied as it was read

  const std::string refused_upload = "invalid args `fileData` for command `save`: the upload it names is unknown, used or expired";
  // The messages' `uploads` and `bytes` as JSON texts ("" for none); "MINE" stands for a fresh
  // upload of owner 1, "USED" for the one claimed above.
  const struct {
    const char* name;
    std::uint64_t owner;
    std::string uploads;
    std::string inline_bytes;
    std::string error;
  } refusals[] = {
      {"a used token", 1, R"({"fileData": "USED"})", "", refused_upload},
      {"an unknown token", 1, R"({"fileData": "0123456789abcdef0123456789abcdef"})", "", refused_upload},
      {"another document's token", 2, R"({"fileData": "MINE"})", "", refused_upload},
      {"a token that is no text", 1, R"({"fileData": 5})", "", "invalid args `fileData` for command `save`: invalid byte argument"},
      {"uploads that are no object", 1, R"(["MINE"])", "", "invalid byte arguments for command `save`: `uploads` is not an object"},
      {"the same argument both ways", 1, R"({"fileData": "MINE"})", R"({"fileData": "AQL/"})",
       "invalid args `fileData` for command `save`: given both inline and uploaded"},
      {"inline text that is no base64", 1, "", R"({"fileData": "@@"})", "invalid args `fileData` for command `save`: invalid byte argument"},
  };
  for (const auto& r : refusals) {
    // Each message also names an upload of owner 1 beside the faulty one: it is claimed whatever
    // the outcome, so a refused call leaves nothing of its document's behind.
    auto mine = store.put(1, bytes(3, 1));
    auto beside = store.put(1, bytes(3, 2));
    auto parse = [&](std::string text) {
      for (const auto& [mark, token] : {std::pair<std::string, std::string>{"MINE", *mine}, {"USED", *good}}) {
        if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), token);
      }
      return Json::parse(text);
    };
    Json uploads_json = r.uploads.empty() ? Json() : parse(r.uploads);
    if (uploads_json.is_object()) uploads_json["other"] = *beside;
    Json inline_json = r.inline_bytes.empty() ? Json() : parse(r.inline_bytes);
    auto result = read_byte_args("save", inline_json.is_null() ? nullptr : &inline_json,
                                 uploads_json.is_null() ? nullptr : &uploads_json, store, r.owner);
    ASSERT_FALSE(result) << r.name;
    EXPECT_EQ(result.error(), r.error) << r.name;
    if (uploads_json.is_object() && r.owner == 1) {
      EXPECT_EQ(store.take(1, *beside), std::nullopt) << r.name;
    }
    store.drop_owner(1);
  }
}

}  // namespace
}  // namespace tuvimo::framework
