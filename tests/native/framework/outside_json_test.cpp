// The reader of outside JSON: limits checked on the text, lone escaped surrogates read as U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "framework/json/outside_json.h"

namespace tuvimo::framework {
namespace {

TEST(OutsideJson, MendsOnlyUnpairedSurrogateEscapes) {
  struct Case {
    std::string text;
    std::optional<std::string> mended;
  };
  const std::vector<Case> cases = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["a\uDFFFb"])", R"(["a\ufffdb"])"},
      {R"(["\udbff\ud800"])", R"(["\ufffd\ufffd"])"},
      {R"(["\ud83d\ude00\ud83d"])", R"(["\ud83d\ude00\ufffd"])"},
      {R"({"\ud800":1})", R"({"\ufffd":1})"},
      {R"(["\ud83d\ude00", "\u00e9", "\n"])", std::nullopt},
      {R"(["x\\ud800"])", std::nullopt},  // an escaped backslash, then plain text
      {R"(["\ud800)", R"(["\ufffd)"},      // cut short: mended, then refused by the parser
      {"\\ud800", std::nullopt},          // outside a string it is not an escape
  };
  for (const auto& c : cases) EXPECT_EQ(mend_lone_surrogates(c.text), c.mended) << c.text;
}

TEST(OutsideJson, RefusesTooLargeOrTooDeepTextAndReadsTheRest) {
  const std::string deep = R"({"version":"1.0.0","x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_EQ(read_outside_json(deep).error(), "nested deeper than 256 levels");
  EXPECT_EQ(read_outside_json(R"({"a":"bcdef"})", {.max_chars = 12}).error(), "larger than 12 characters");
  EXPECT_EQ(read_outside_json(R"({"a":)").error(), "not valid JSON");
  EXPECT_EQ(read_outside_json("[" + std::string(256, '[') + std::string(256, ']') + "]", {.max_depth = 256}).error(),
            "nested deeper than 256 levels");
  EXPECT_TRUE(read_outside_json(std::string(256, '[') + std::string(256, ']')).has_value());
  auto read = read_outside_json(R"({"t":"a\ud800b"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)["t"], "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace tuvimo::framework
