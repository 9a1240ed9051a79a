// The call state record as the page sends it: objects by key, arrays by position, strict values.

#include <gtest/gtest.h>

#include "call_controls/call_controls_state.h"

namespace tuvimo::call_controls {
namespace {

using framework::Json;

TEST(CallControlsStateReader, AcceptsAndRefusesWithTheExactReason) {
  struct Case {
    const char* json;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {R"({})", nullptr},
      {R"({"inCall":null})", "invalid type: null, expected a boolean"},
      {R"({"selectedInput":null})", "invalid type: null, expected a string"},
      {R"({"presence":5})", "invalid type: integer `5`, expected a string"},
      {R"([true,true])", nullptr},
      {R"([false,false,false,false,"",{},[],[],"","",1])", "invalid length 11, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct CallControlsState"},
      {R"(null)", "invalid type: null, expected struct CallControlsState"},
      {R"({"labels":true})", "invalid type: boolean `true`, expected struct CallControlLabels"},
      {R"({"inputDevices":{}})", "invalid type: map, expected a sequence"},
      {R"({"inputDevices":[{"id":"a"}]})", "missing field `label`"},
      {R"({"inputDevices":[{"label":"a"}]})", "missing field `id`"},
      {R"({"outputDevices":[["a"]]})", "invalid length 1, expected struct AudioDevice with 2 elements"},
      {R"({"outputDevices":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"outputDevices":[7]})", "invalid type: integer `7`, expected struct AudioDevice"},
      {R"({"inputDevices":[{"id":"a","label":"","extra":1}],"whatever":[1,2]})", nullptr},
      {R"({"InCall":null})", nullptr},  // keys are exact: an unknown key
  };
  for (const Case& c : cases) {
    auto read = read_call_controls_state(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    } else {
      EXPECT_TRUE(read) << c.json << ": " << read.error();
    }
  }
}

TEST(CallControlsStateReader, FieldsLandWhereTheyBelong) {
  auto empty = read_call_controls_state(Json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, CallControlsState{});

  auto pair = read_call_controls_state(Json::parse("[true,true]"));
  ASSERT_TRUE(pair);
  EXPECT_TRUE(pair->in_call);
  EXPECT_TRUE(pair->mic_muted);
  EXPECT_FALSE(pair->deafened);

  auto full = read_call_controls_state(Json::parse(R"({
    "inCall": true, "deafened": true, "presence": "dnd",
    "labels": {"mute": "Mute", "defaultDevice": "Default"},
    "inputDevices": [["mic-1", "Mic"]], "outputDevices": [{"label": "Out", "id": "out-1"}],
    "selectedInput": "mic-1", "selectedOutput": "out-1"})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->labels.mute, "Mute");
  EXPECT_EQ(full->labels.default_device, "Default");
  EXPECT_EQ(full->labels.unmute, "");
  EXPECT_EQ(full->input_devices, (std::vector<AudioDevice>{{"mic-1", "Mic"}}));
  EXPECT_EQ(full->output_devices, (std::vector<AudioDevice>{{"out-1", "Out"}}));
  EXPECT_EQ(full->presence, "dnd");
  EXPECT_EQ(full->selected_output, "out-1");

  // Labels by position: the nineteenth is the default device's text.
  Json labels = Json::array();
  for (int i = 0; i < 19; ++i) labels.push_back(std::to_string(i));
  auto by_position = read_call_control_labels(labels);
  ASSERT_TRUE(by_position);
  EXPECT_EQ(by_position->show, "0");
  EXPECT_EQ(by_position->in_call, "9");
  EXPECT_EQ(by_position->default_device, "18");
  labels.push_back("19");
  EXPECT_EQ(read_call_control_labels(labels).error(), "invalid length 20, expected fewer elements in array");
}

TEST(CallControlsText, WhiteSpaceAndCuts) {
  EXPECT_FALSE(has_visible_text(""));
  EXPECT_FALSE(has_visible_text(" \t\n\u00a0\u3000\u2009"));
  EXPECT_TRUE(has_visible_text("  a"));
  EXPECT_EQ(label_or("   ", "x"), "x");
  EXPECT_EQ(label_or(" a", "x"), " a");
  EXPECT_EQ(first_scalars("Микрофон", 3), "Мик");
  EXPECT_EQ(utf16_prefix(std::string(300, 'a'), 259).size(), 259u);
  // A pair is not split at the cut.
  EXPECT_EQ(utf16_prefix(std::string(258, 'a') + "\U0001F600", 259).size(), 258u);
}

}  // namespace
}  // namespace tuvimo::call_controls
