// The sync on the recording tray: texts and defaults, device submenus rebuilt only when their
// inputs change, enables, checks, the tooltip, the stored state and the taskbar refresh; and the
// tray's device picks.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/fake_application.h"
#include "app/tray/tray_menu.h"
#include "call_controls/sync.h"
#include "platform/fake/fake_tray.h"

namespace tuvimo::call_controls {
namespace {

using framework::Json;
using platform::MenuEntryKind;
using platform::MenuEntryState;

struct CallControlsSync : ::testing::Test {
  void SetUp() override {
    auto menu = app::tray::build_tray_menu(tray);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(app::tray::build_tray_icon(tray, menu->menu, app));
    handles.runtime = menu->handles;
    seen_ = tray.calls.size();  // the menu's own entries are not the sync's
  }
  void sync(const Json& json, platform::Tray* icon_tray = nullptr) {
    auto state = read_call_controls_state(json);
    ASSERT_TRUE(state) << state.error();
    sync_call_controls(*state, SyncTargets{handles, ids, last, icon_tray ? icon_tray : &tray,
                                           [this](const CallControlsState& s) { refreshed.push_back(s); }});
  }
  std::vector<MenuEntryState> menu() const { return tray.icon("tuvimo-tray")->menu; }
  std::vector<MenuEntryState> submenu(int index) const { return menu()[index].children; }
  std::string tooltip() const { return tray.icon("tuvimo-tray")->tooltip; }
  // Entries the sync created since the last look.
  std::size_t created_entries() {
    const auto n = std::count_if(tray.calls.begin() + seen_, tray.calls.end(), [](const std::string& c) {
      return c.starts_with("check_item") || c == "separator";
    });
    seen_ = tray.calls.size();
    return static_cast<std::size_t>(n);
  }

  platform::fake::RecordingTray tray;
  testing::FakeApplication app;
  CallControlsRecord handles;
  DeviceMenuIds ids;
  LastState last;
  std::vector<CallControlsState> refreshed;
  std::size_t seen_ = 0;
};

constexpr int kMute = 2, kDeafen = 3, kCamera = 4, kLeave = 5, kInput = 6, kOutput = 7, kStatus = 9;

TEST_F(CallControlsSync, EmptyLabelsOutsideACallGiveTheDefaults) {
  sync({{"presence", "dnd"}});
  const auto m = menu();
  const std::vector<std::pair<int, std::string>> texts = {
      {0, "Показать Tuvimo"}, {kMute, "Выключить микрофон"}, {kDeafen, "Выключить звук"},
      {kCamera, "Включить камеру"}, {kLeave, "Покинуть звонок"}, {kInput, "Микрофон"},
      {kOutput, "Устройство вывода"}, {kStatus, "Статус"}, {10, "Настройки"}, {12, "Выход"}};
  for (const auto& [i, text] : texts) EXPECT_EQ(m[i].text, text) << i;
  for (int i : {kMute, kDeafen, kCamera, kLeave}) {
    EXPECT_FALSE(m[i].enabled) << i;
    EXPECT_FALSE(m[i].checked) << i;
  }
  const auto statuses = m[kStatus].children;
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[0].text, "В сети");
  EXPECT_EQ(statuses[3].text, "Невидимый");
  EXPECT_EQ(std::vector<bool>({statuses[0].checked, statuses[1].checked, statuses[2].checked, statuses[3].checked}),
            std::vector<bool>({false, false, true, false}));
  EXPECT_EQ(tooltip(), "Tuvimo");
  // No devices: only the default entry, checked, and the submenu disabled.
  const auto input = submenu(kInput);
  ASSERT_EQ(input.size(), 1u);
  EXPECT_EQ(input[0].id, "input-device:0");
  EXPECT_EQ(input[0].text, "Как в системе");
  EXPECT_TRUE(input[0].checked);
  EXPECT_FALSE(m[kInput].enabled);
  EXPECT_EQ(ids.inputs, std::vector<std::string>{""});
  ASSERT_EQ(refreshed.size(), 1u);
  ASSERT_TRUE(last.state);
  EXPECT_EQ(last.state->presence, "dnd");
}

TEST_F(CallControlsSync, InACallTheFlagsPickTextsChecksAndTheTooltip) {
  sync({{"inCall", true}, {"micMuted", true}, {"cameraOn", true}, {"presence", "Online"},
        {"labels", {{"unmute", "Unmute"}, {"cameraOff", "   "}, {"inCall", " \u3000 "}, {"settings", " S"}}}});
  const auto m = menu();
  EXPECT_EQ(m[kMute].text, "Unmute");
  EXPECT_TRUE(m[kMute].checked);
  EXPECT_EQ(m[kCamera].text, "Выключить камеру");  // blanks give the default
  EXPECT_TRUE(m[kCamera].checked);
  EXPECT_EQ(m[10].text, " S");  // a leading space is kept
  for (int i : {kMute, kDeafen, kCamera, kLeave}) EXPECT_TRUE(m[i].enabled) << i;
  for (const auto& status : m[kStatus].children) EXPECT_FALSE(status.checked);  // letter case counts
  EXPECT_EQ(tooltip(), "Tuvimo — в звонке");

  sync({{"inCall", true}, {"labels", {{"inCall", " in a call"}}}});
  EXPECT_EQ(tooltip(), "Tuvimo —  in a call");
}

TEST_F(CallControlsSync, DeviceEntriesSkipNumberCutAndCheck) {
  Json devices = {{{"id", ""}, {"label", "Empty id"}},
                  {{"id", "default"}, {"label", "Default"}},
                  {{"id", "usb-headset-0123456789"}, {"label", "   "}},
                  {{"id", "mic-2"}, {"label", std::string(70, 'x')}}};
  sync({{"inputDevices", devices}, {"selectedInput", "mic-2"}});
  const auto input = submenu(kInput);
  ASSERT_EQ(input.size(), 4u);
  EXPECT_EQ(input[0].id, "input-device:0");
  EXPECT_FALSE(input[0].checked);
  EXPECT_EQ(input[1].kind, MenuEntryKind::Separator);
  EXPECT_EQ(input[2].id, "input-device:1");
  EXPECT_EQ(input[2].text, "usb-headset-");  // a blank label shows the id's first 12 characters
  EXPECT_FALSE(input[2].checked);
  EXPECT_EQ(input[3].id, "input-device:2");
  EXPECT_EQ(input[3].text, std::string(60, 'x'));
  EXPECT_TRUE(input[3].checked);
  EXPECT_TRUE(menu()[kInput].enabled);
  EXPECT_EQ(ids.inputs, (std::vector<std::string>{"", "usb-headset-0123456789", "mic-2"}));

  // Only unusable devices: the separator stays; a selection matching nothing checks nothing.
  sync({{"outputDevices", {{{"id", "default"}, {"label", "D"}}}}, {"selectedOutput", "gone"}});
  const auto output = submenu(kOutput);
  ASSERT_EQ(output.size(), 2u);
  EXPECT_EQ(output[1].kind, MenuEntryKind::Separator);
  EXPECT_FALSE(output[0].checked);
  EXPECT_TRUE(menu()[kOutput].enabled);

  // Twenty of twenty-five.
  Json many = Json::array();
  for (int i = 0; i < 25; ++i) many.push_back({{"id", "d" + std::to_string(i)}, {"label", "Device " + std::to_string(i)}});
  sync({{"inputDevices", many}});
  const auto twenty = submenu(kInput);
  ASSERT_EQ(twenty.size(), 22u);
  EXPECT_EQ(twenty.back().id, "input-device:20");
  EXPECT_EQ(twenty.back().text, "Device 19");
  EXPECT_EQ(ids.inputs.size(), 21u);
}

TEST_F(CallControlsSync, SubmenusAreRebuiltOnlyWhenTheirInputsChange) {
  const Json devices = {{{"id", "a"}, {"label", "A"}}};
  sync({{"inputDevices", devices}, {"outputDevices", devices}});
  EXPECT_EQ(created_entries(), 6u);  // default, separator, device in each

  // Equal inputs: nothing rebuilt, but the flags are set again.
  sync({{"inputDevices", devices}, {"outputDevices", devices}, {"inCall", true}, {"deafened", true}});
  EXPECT_EQ(created_entries(), 0u);
  EXPECT_TRUE(menu()[kDeafen].checked);
  EXPECT_TRUE(menu()[kLeave].enabled);
  EXPECT_EQ(ids.outputs, (std::vector<std::string>{"", "a"}));

  // A new default text rebuilds both; a new selection only its own.
  sync({{"inputDevices", devices}, {"outputDevices", devices}, {"labels", {{"defaultDevice", "System default"}}}});
  EXPECT_EQ(created_entries(), 6u);
  EXPECT_EQ(submenu(kOutput)[0].text, "System default");
  sync({{"inputDevices", devices}, {"outputDevices", devices}, {"labels", {{"defaultDevice", "System default"}}},
        {"selectedInput", "a"}});
  EXPECT_EQ(created_entries(), 3u);
  // A changed label alone rebuilds too.
  sync({{"inputDevices", {{{"id", "a"}, {"label", "B"}}}}, {"outputDevices", devices},
        {"labels", {{"defaultDevice", "System default"}}}, {"selectedInput", "a"}});
  EXPECT_EQ(created_entries(), 3u);
  EXPECT_EQ(submenu(kInput)[2].text, "B");
}

TEST_F(CallControlsSync, RebuiltSubmenusReleaseTheirOldEntries) {
  sync({{"inputDevices", {{{"id", "a"}, {"label", "A"}}}}});
  const std::size_t alive = tray.entry_count();
  for (const char* label : {"B", "C", "D"}) sync({{"inputDevices", {{{"id", "a"}, {"label", label}}}}});
  EXPECT_EQ(tray.entry_count(), alive);
  EXPECT_EQ(submenu(kInput)[2].text, "D");
}

TEST_F(CallControlsSync, FailuresAndAbsentPartsAreSkippedSilently) {
  tray.fail_on("set_text", "gone");
  sync({{"inCall", true}});
  EXPECT_EQ(menu()[0].text, "Показать Tuvimo");
  EXPECT_TRUE(menu()[kMute].enabled);  // the rest ran

  // Without handles and without the icon: the state is still kept and the taskbar refreshed.
  platform::fake::RecordingTray bare;
  handles.runtime.reset();
  sync({{"inCall", true}, {"micMuted", true}}, &bare);
  ASSERT_TRUE(last.state);
  EXPECT_TRUE(last.state->mic_muted);
  EXPECT_EQ(refreshed.size(), 2u);
  EXPECT_FALSE(menu()[kMute].checked);
}

TEST_F(CallControlsSync, DevicePicksNameTheEntryOfTheLastBuild) {
  sync({{"inputDevices", {{{"id", "a"}, {"label", "A"}}, {{"id", "b"}, {"label", "B"}}}}});
  struct Pick {
    const char* number;
    const char* action;  // null: nothing
  };
  const Pick picks[] = {{"0", "select-input-device:"}, {"2", "select-input-device:b"}, {"+2", "select-input-device:b"},
                        {"3", nullptr},  {"-1", nullptr}, {"", nullptr}, {"+", nullptr}, {"2a", nullptr},
                        {" 1", nullptr}, {"18446744073709551616", nullptr}, {"00001", "select-input-device:a"}};
  for (const Pick& p : picks) {
    auto action = device_selection(ids, "input", p.number);
    if (p.action) {
      ASSERT_TRUE(action) << p.number;
      EXPECT_EQ(*action, p.action);
    } else {
      EXPECT_FALSE(action) << p.number << " gave " << action.value_or("");
    }
  }
  EXPECT_FALSE(device_selection(ids, "output", "1"));
  EXPECT_EQ(device_selection(ids, "output", "0"), "select-output-device:");
}

}  // namespace
}  // namespace tuvimo::call_controls
