// What a page may send the bridge: the nesting limit, read without building a tree, and the
// argument reader of the built-in services.
#include <gtest/gtest.h>

#include <string>

#include "framework/ipc/args.h"
#include "framework/ipc/message_limits.h"

namespace tuvimo::framework {
namespace {

std::string nested(int depth, std::string_view open = "[", std::string_view close = "]") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(IpcLimits, NestingIsCountedOutsideStrings) {
  EXPECT_FALSE(nested_deeper_than(nested(256), 256));
  EXPECT_TRUE(nested_deeper_than(nested(257), 256));
  EXPECT_TRUE(nested_deeper_than(nested(300'000, "{\"a\":", "}"), 256));
  // Brackets inside texts, escaped quotes included, do not count.
  EXPECT_FALSE(nested_deeper_than("[\"" + nested(1000) + "\\\"" + nested(1000) + "\"]", 2));
  EXPECT_FALSE(nested_deeper_than("", 256));
}

TEST(IpcLimits, TheHeadOfARefusedMessageNamesTheCall) {
  const std::string deep = R"({"id":42,"cmd":"plugin:event|emit","args":{"payload":)" + nested(300'000) + "}}";
  auto head = read_message_head(deep, kMaxMessageDepth);
  EXPECT_EQ(head.id, 42);
  EXPECT_EQ(head.cmd, "plugin:event|emit");
  // Keys below the top level are not the call's.
  head = read_message_head(R"({"args":{"id":7,"cmd":"x"},"id":3})", kMaxMessageDepth);
  EXPECT_EQ(head.id, 3);
  EXPECT_EQ(head.cmd, "");
  // A cut-off text still gives what came before the cut.
  head = read_message_head(R"({"id":9,"cmd":"take_crash_reports","args":[1,2,)", kMaxMessageDepth);
  EXPECT_EQ(head.id, 9);
  EXPECT_EQ(head.cmd, "take_crash_reports");
  EXPECT_FALSE(read_message_head("not json", kMaxMessageDepth).id);
  EXPECT_FALSE(read_message_head(R"({"id":"1"})", kMaxMessageDepth).id);
}

TEST(IpcLimits, ServiceArgumentsAreReadWithTheShellsTexts) {
  struct Case {
    Json body;
    std::string error;
  };
  const Case cases[] = {
      {Json::array(), "invalid args `value` for command `set_title`: command set_title missing required key value"},
      {"text", "invalid args `value` for command `set_title`: command set_title missing required key value"},
      {{{"value", 5}}, "invalid args `value` for command `set_title`: invalid type: integer `5`, expected a string"},
      {{{"value", Json::array()}}, "invalid args `value` for command `set_title`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    auto read = ArgReader("plugin:window|set_title", c.body).string("value");
    ASSERT_FALSE(read) << c.body.dump();
    EXPECT_EQ(read.error(), c.error);
  }
  EXPECT_EQ(*ArgReader("plugin:window|set_title", {{"value", "t"}}).string("value"), "t");
  // Optional arguments: absent in a body that is not an object, checked when present.
  EXPECT_EQ(*ArgReader("plugin:window|show", Json::array()).optional_string("label"), std::nullopt);
  EXPECT_FALSE(ArgReader("plugin:window|show", {{"label", 1}}).optional_string("label"));
  EXPECT_FALSE(ArgReader("plugin:process|exit", {{"code", 1.5}}).optional_i32("code"));
  EXPECT_FALSE(ArgReader("plugin:process|exit", {{"code", 4294967296}}).optional_i32("code"));
}

}  // namespace
}  // namespace tuvimo::framework
