// The toast requests as the commands read them and the documents built from them, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "toast/toast_records.h"

namespace tuvimo::toast {
namespace {

using framework::Json;

TEST(ToastXml, EscapesEntitiesKeepsTabAndLineFeedDropsOtherControls) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"(<b> & "q" 'a')", "&lt;b&gt; &amp; &quot;q&quot; &apos;a&apos;"},
      {"one\r\ntwo\tthree", "one\ntwo\tthree"},
      {std::string("a\0b\x1f" "c\x7f", 6), "abc\x7f"},
      {"Привет 👋🏽", "Привет 👋🏽"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(ToastXml, MessageDocumentsByteForByte) {
  MessageToast plain{"msg-1", "", "Hi <there>", "", "ignored", false};
  EXPECT_EQ(build_message_toast_xml(plain),
            R"(<toast launch="open"><visual><binding template="ToastGeneric"><text hint-maxLines="1"></text>)"
            R"(<text>Hi &lt;there&gt;</text></binding></visual></toast>)");

  MessageToast reply{"msg-1", R"(Tom & "Jerry")", "a\r\nb", "Don't", "", true};
  EXPECT_EQ(build_message_toast_xml(reply),
            R"(<toast launch="open"><visual><binding template="ToastGeneric"><text hint-maxLines="1">)"
            R"(Tom &amp; &quot;Jerry&quot;</text><text>a)"
            "\n"
            R"(b</text></binding></visual><actions><input id="reply" type="text" placeHolderContent="Don&apos;t"/>)"
            R"(<action content="Send" arguments="reply" hint-inputId="reply" activationType="foreground"/>)"
            R"(</actions><audio silent="true"/></toast>)");

  // A placeholder of blanks still gives the reply box; the given caption is used.
  MessageToast blanks{"t", "T", "B", "  ", "Отправить", false};
  EXPECT_EQ(build_message_toast_xml(blanks),
            R"(<toast launch="open"><visual><binding template="ToastGeneric"><text hint-maxLines="1">T</text>)"
            R"(<text>B</text></binding></visual><actions><input id="reply" type="text" placeHolderContent="  "/>)"
            R"(<action content="Отправить" arguments="reply" hint-inputId="reply" activationType="foreground"/>)"
            R"(</actions></toast>)");
}

TEST(ToastXml, CallDocumentByteForByte) {
  CallToast call{"call-1", "Tuvimo — Прямой звонок", "📞 A&B", "Принять", "<No>"};
  EXPECT_EQ(build_call_toast_xml(call),
            R"(<toast launch="open" scenario="incomingCall"><visual><binding template="ToastGeneric"><text>)"
            R"(Tuvimo — Прямой звонок</text><text>📞 A&amp;B</text></binding></visual><actions>)"
            R"(<action content="Принять" arguments="accept" activationType="foreground"/>)"
            R"(<action content="&lt;No&gt;" arguments="decline" activationType="foreground"/></actions>)"
            R"(<audio silent="true"/></toast>)");
}

TEST(ToastRecords, ReadObjectsAndArrays) {
  auto object = read_message_toast(Json{{"tag", "t"}, {"title", "T"}, {"body", "B"}, {"channelId", 5}});
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->reply_placeholder, "");
  EXPECT_FALSE(object->silent);

  auto three = read_message_toast(Json::array({"t", "T", "B"}));
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(three->title, "T");
  auto six = read_message_toast(Json::array({"t", "T", "B", "Reply", "Go", true}));
  ASSERT_TRUE(six) << six.error();
  EXPECT_EQ(six->reply_placeholder, "Reply");
  EXPECT_EQ(six->send_label, "Go");
  EXPECT_TRUE(six->silent);

  auto call = read_call_toast(Json::array({"1", "T", "B", "Yes", "No"}));
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->decline_label, "No");
}

TEST(ToastRecords, ReaderErrorsAreTheJsonReadersTexts) {
  const Json full = {{"tag", "t"}, {"title", "T"}, {"body", "B"}};
  auto with = [&](const char* key, Json value) {
    Json v = full;
    v[key] = std::move(value);
    return v;
  };
  struct Case {
    Json value;
    std::string error;
  } message_cases[] = {
      {Json{{"tag", "t"}, {"body", "B"}}, "missing field `title`"},
      {Json::object(), "missing field `tag`"},
      {with("silent", nullptr), "invalid type: null, expected a boolean"},
      {with("replyPlaceholder", nullptr), "invalid type: null, expected a string"},
      {with("sendLabel", 5), "invalid type: integer `5`, expected a string"},
      {with("title", Json::array()), "invalid type: sequence, expected a string"},
      // A field's own type error comes before the missing one.
      {Json{{"tag", 1}}, "invalid type: integer `1`, expected a string"},
      {Json("x"), "invalid type: string \"x\", expected struct MessageToast"},
      {Json(nullptr), "invalid type: null, expected struct MessageToast"},
      {Json::array({"t", "T"}), "invalid length 2, expected struct MessageToast with 6 elements"},
      {Json::array({"t", "T", "B", "", "", false, "x"}), "invalid length 7, expected fewer elements in array"},
      {Json::array({"t", "T", "B", "", "", "yes"}), "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : message_cases) {
    auto read = read_message_toast(c.value);
    ASSERT_FALSE(read) << c.value.dump();
    EXPECT_EQ(read.error(), c.error) << c.value.dump();
  }
  Case call_cases[] = {
      {Json::array({"1", "T", "B", "Yes"}), "invalid length 4, expected struct CallToast with 5 elements"},
      {Json::array({"1", "T", "B", "Yes", "No", "x"}), "invalid length 6, expected fewer elements in array"},
      {Json{{"tag", "1"}, {"title", "T"}, {"body", "B"}, {"acceptLabel", "Y"}}, "missing field `declineLabel`"},
      {Json(true), "invalid type: boolean `true`, expected struct CallToast"},
  };
  for (const auto& c : call_cases) {
    auto read = read_call_toast(c.value);
    ASSERT_FALSE(read) << c.value.dump();
    EXPECT_EQ(read.error(), c.error) << c.value.dump();
  }
}

}  // namespace
}  // namespace tuvimo::toast
