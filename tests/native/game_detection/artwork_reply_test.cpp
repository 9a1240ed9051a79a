#include <gtest/gtest.h>

#include "game_detection/artwork_reply.h"

namespace tuvimo::game_detection {
namespace {

using Urls = std::vector<std::optional<std::string>>;

std::optional<Urls> urls(std::string_view body) {
  auto reply = read_artwork_reply(body);
  if (!reply) return std::nullopt;
  Urls out;
  for (const auto& hit : reply->results) out.push_back(hit.artworkUrl100);
  return out;
}

TEST(ArtworkReply, ReadsHitsAndSkipsEverythingElse) {
  struct Case {
    const char* body;
    std::optional<Urls> expected;
  };
  const Urls one_a = {std::string("a")};
  const Case cases[] = {
      {R"({"resultCount":1,"x":{"y":[1,{"z":null}]},"results":[{"kind":"song","artworkUrl100":"a","n":[true,false]}],"t":"s"})",
       one_a},
      {"{}", Urls{}},
      {R"({"results":[]})", Urls{}},
      {R"({"results":null})", std::nullopt},
      {R"({"results":"x"})", std::nullopt},
      {R"({"results":{}})", std::nullopt},
      {R"({"results":[{},{"artworkUrl100":null}]})", Urls{std::nullopt, std::nullopt}},
      {R"({"results":[{"artworkUrl100":"a"},{"artworkUrl100":1}]})", std::nullopt},
      {R"({"results":[{"artworkUrl100":true}]})", std::nullopt},
      {R"({"results":[null]})", std::nullopt},
      {R"({"results":[],"results":[]})", std::nullopt},
      {R"({"results":[{"artworkUrl100":"a","artworkUrl100":"a"}]})", std::nullopt},
      {"{\"results\":[]} \t\r\n", Urls{}},
      {R"({"results":[]},)", std::nullopt},
      {R"({"results":[]} {})", std::nullopt},
      {R"([[["a"],["b"]]])", Urls{std::string("a"), std::string("b")}},
      {"[]", Urls{}},
      {"[[],[]]", std::nullopt},
      {R"([[[]]])", std::nullopt},
      {R"([[["a","b"]]])", std::nullopt},
      {R"({"results":[{"artworkUrl100":"https:\/\/x.test\/a\u00e9\"b"}]})", Urls{std::string("https://x.test/aé\"b")}},
      {R"({"results":[{"artworkUrl100":"")", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"results":[{"artworkUrl100":""}]})", Urls{std::string("")}},
  };
  for (const Case& c : cases) EXPECT_EQ(urls(c.body), c.expected) << c.body;
}

TEST(ArtworkReply, DeepNestingInASkippedMemberIsBoundedNotRecursed) {
  std::string deep = R"({"x":)" + std::string(100'000, '[') + std::string(100'000, ']') + R"(,"results":[]})";
  EXPECT_EQ(urls(deep), std::nullopt);
  // Within the bound the skipped value is read and dropped.
  std::string shallow = R"({"x":)" + std::string(500, '[') + std::string(500, ']') + R"(,"results":[["u"]]})";
  EXPECT_EQ(urls(shallow), Urls{std::string("u")});
  // An unclosed deep value fails as well.
  EXPECT_EQ(urls(std::string(100'000, '[')), std::nullopt);
}

}  // namespace
}  // namespace tuvimo::game_detection
