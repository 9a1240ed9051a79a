// The hotkeys' key source on the X display: a connection of the hook thread's own, XInput 2.2 raw
// events selected on the root window (they reach us whatever window has the focus, grabs
// included, and consume nothing), else the RECORD extension on a second connection. The loop
// polls the connection, an eventfd for refresh and stop, and a 250 ms timer for the purge.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/keyboard_hook.h"

namespace tuvimo::platform {
namespace {

// Linux input codes (the X keycode less 8) to the virtual-key number the page's keyCode gives for
// the same key under a US layout: letters and digits by position, whatever the layout.
constexpr auto kVirtualKeys = [] {
  std::array<std::uint8_t, 256> t{};
  t[1] = 27;  // Esc
  for (int i = 0; i < 9; ++i) t[2 + i] = static_cast<std::uint8_t>('1' + i);
  t[11] = '0';
  t[12] = 189, t[13] = 187, t[14] = 8, t[15] = 9;
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int starts[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i]; ++i) t[starts[r] + i] = static_cast<std::uint8_t>(rows[r][i]);
  }
  t[26] = 219, t[27] = 221, t[28] = 13, t[29] = 162;
  t[39] = 186, t[40] = 222, t[41] = 192, t[42] = 160, t[43] = 220;
  t[51] = 188, t[52] = 190, t[53] = 191, t[54] = 161, t[55] = 106, t[56] = 164, t[57] = 32, t[58] = 20;
  for (int i = 0; i < 10; ++i) t[59 + i] = static_cast<std::uint8_t>(112 + i);  // F1-F10
  t[69] = 144, t[70] = 145;
  t[71] = 103, t[72] = 104, t[73] = 105, t[74] = 109;
  t[75] = 100, t[76] = 101, t[77] = 102, t[78] = 107;
  t[79] = 97, t[80] = 98, t[81] = 99, t[82] = 96, t[83] = 110;
  t[86] = 226, t[87] = 122, t[88] = 123;
  t[96] = 13, t[97] = 163, t[98] = 111, t[99] = 44, t[100] = 165;
  t[102] = 36, t[103] = 38, t[104] = 33, t[105] = 37, t[106] = 39, t[107] = 35, t[108] = 40, t[109] = 34;
  t[110] = 45, t[111] = 46, t[113] = 173, t[114] = 174, t[115] = 175, t[119] = 19;
  t[125] = 91, t[126] = 92, t[127] = 93, t[139] = 93;
  t[163] = 176, t[164] = 179, t[165] = 177, t[166] = 178;
  for (int i = 0; i < 12; ++i) t[183 + i] = static_cast<std::uint8_t>(124 + i);  // F13-F24
  return t;
}();

// The keypad keys that give a navigation key while Num Lock is off, as the page sees them.
constexpr std::uint8_t keypad_without_num_lock(int input_code) {
  switch (input_code) {
    case 71: return 36;  // Home
    case 72: return 38;
    case 73: return 33;
    case 75: return 37;
    case 76: return 12;  // Clear
    case 77: return 39;
    case 79: return 35;
    case 80: return 40;
    case 81: return 34;
    case 82: return 45;
    case 83: return 46;
    default: return 0;
  }
}

// X errors on the hook connections are logged and dropped (the default handler ends the
// process); errors on other connections go to the handler that was there before.
std::mutex g_error_mutex;
XErrorHandler g_previous_handler = nullptr;
std::atomic<Display*> g_hook_displays[2] = {nullptr, nullptr};
std::atomic<int> g_last_error{0};

std::string error_text(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return text[0] ? std::string(text) + " (" + hex + ")" : std::string(hex);
}

int on_x_error(Display* display, XErrorEvent* error) {
  if (display == g_hook_displays[0].load() || display == g_hook_displays[1].load()) {
    g_last_error = error->error_code;
    std::fprintf(stderr, "[Hotkeys] Ошибка X-сервера: %s, запрос %d.%d\n", error_text(display, error->error_code).c_str(),
                 error->request_code, error->minor_code);
    std::fflush(stderr);
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

void install_error_handler() {
  std::lock_guard lock(g_error_mutex);
  XErrorHandler current = XSetErrorHandler(on_x_error);
  if (current != on_x_error) g_previous_handler = current;
}

class XKeyboardHook final : public KeyboardHook {
 public:
  XKeyboardHook(std::string display_name, bool record_only)
      : display_name_(std::move(display_name)), record_only_(record_only) {}
  ~XKeyboardHook() override {
    if (record_context_) {
      XRecordDisableContext(display_, record_context_);
      XRecordFreeContext(display_, record_context_);
    }
    for (auto& d : g_hook_displays) {
      Display* mine = d.load();
      if (mine == display_ || mine == record_display_) d = nullptr;
    }
    if (record_display_) XCloseDisplay(record_display_);
    if (display_) XCloseDisplay(display_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  bool usable() override {
    std::call_once(probe_, [this] { usable_ = open(); });
    return usable_;
  }

  void run(KeyboardHookEvents& events) override {
    if (!usable()) return;
    events_ = &events;
    running_ = true;
    events.refresh();
    auto next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeyboardHookTickMs);
    while (!stop_) {
      pump();
      const auto now = std::chrono::steady_clock::now();
      if (now >= next_tick) {
        events.tick();
        next_tick = now + std::chrono::milliseconds(kKeyboardHookTickMs);
        continue;
      }
      pollfd fds[3] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
      if (record_display_) fds[2].fd = ConnectionNumber(record_display_);
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now).count() + 1;
      if (::poll(fds, 3, static_cast<int>(wait)) > 0 && (fds[1].revents & POLLIN)) {
        eventfd_t ignored;
        (void)eventfd_read(wake_fd_, &ignored);
        if (!stop_) events.refresh();
      }
    }
    running_ = false;
    events_ = nullptr;
  }

  void post_refresh() override {
    if (running_) (void)eventfd_write(wake_fd_, 1);
  }

  void stop() override {
    stop_ = true;
    if (wake_fd_ >= 0) (void)eventfd_write(wake_fd_, 1);
  }

  std::expected<void, std::string> watch_keys(bool on) override { return watch(on, buttons_on_, keys_on_); }
  std::expected<void, std::string> watch_buttons(bool on) override { return watch(keys_on_, on, buttons_on_); }

  std::optional<std::bitset<256>> held_now() override {
    char map[32] = {};
    XQueryKeymap(display_, map);
    std::bitset<256> held;
    for (int keycode = 8; keycode < 256; ++keycode) {
      if (!(map[keycode / 8] & (1 << (keycode % 8)))) continue;
      const std::uint32_t vk = down_vk_[keycode] ? down_vk_[keycode] : kVirtualKeys[keycode - 8];
      if (vk) held.set(fold_key_code(vk));
    }
    if (xi_opcode_ >= 0) {
      int pointer = 0;
      XIGetClientPointer(display_, None, &pointer);
      Window root_return, child;
      double rx, ry, wx, wy;
      XIButtonState buttons{};
      XIModifierState mods{};
      XIGroupState group{};
      if (XIQueryPointer(display_, pointer, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx, &wy,
                         &buttons, &mods, &group)) {
        auto is_set = [&](int b) { return b < buttons.mask_len * 8 && (buttons.mask[b / 8] & (1 << (b % 8))); };
        held.set(4, is_set(2));
        held.set(5, is_set(8));
        held.set(6, is_set(9));
        XFree(buttons.mask);
      }
    } else {
      // The core protocol keeps no state for the side buttons: they stay as reported.
      Window root_return, child;
      int rx, ry, wx, wy;
      unsigned mask = 0;
      XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
      held.set(4, (mask & Button2Mask) != 0);
      held.set(5);
      held.set(6);
    }
    return held;
  }

 private:
  bool open() {
    display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!display_) return false;
    g_hook_displays[0] = display_;
    install_error_handler();
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return false;
    int event = 0, error = 0, opcode = 0;
    if (!record_only_ && XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) {
      int major = 2, minor = 2;
      if (XIQueryVersion(display_, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
        xi_opcode_ = opcode;
      }
    }
    int xkb_opcode = 0, xkb_event = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &xkb_opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor)) {
      num_lock_mask_ = XkbKeysymToModifiers(display_, XK_Num_Lock);
    }
    if (xi_opcode_ >= 0) return true;
    int record_major = 0, record_minor = 0;
    if (!XRecordQueryVersion(display_, &record_major, &record_minor)) return false;
    record_display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    g_hook_displays[1] = record_display_;
    return record_display_ != nullptr;
  }

  // Selects what the two hooks ask for; the selection is only changed when it sticks.
  std::expected<void, std::string> watch(bool keys, bool buttons, bool& flag) {
    const bool target = &flag == &keys_on_ ? keys : buttons;
    if (flag == target) return {};
    g_last_error = 0;
    if (xi_opcode_ >= 0) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      if (keys) XISetMask(bits, XI_RawKeyPress), XISetMask(bits, XI_RawKeyRelease);
      if (buttons) XISetMask(bits, XI_RawButtonPress), XISetMask(bits, XI_RawButtonRelease);
      XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
      XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    } else if (keys || buttons) {
      if (!record_context_ && !enable_record()) {
        const int failed = g_last_error.exchange(0);
        return std::unexpected(error_text(display_, failed ? failed : BadImplementation));
      }
    } else if (record_context_) {
      XRecordDisableContext(display_, record_context_);
      XRecordFreeContext(display_, record_context_);
      record_context_ = 0;
    }
    XSync(display_, False);
    if (const int failed = g_last_error.exchange(0)) return std::unexpected(error_text(display_, failed));
    flag = target;
    return {};
  }

  bool enable_record() {
    XRecordClientSpec clients = XRecordAllClients;
    XRecordRange* range = XRecordAllocRange();
    if (!range) return false;
    range->device_events.first = KeyPress;
    range->device_events.last = ButtonRelease;
    record_context_ = XRecordCreateContext(display_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(display_, False);
    if (!record_context_ || g_last_error) return false;
    if (!XRecordEnableContextAsync(record_display_, record_context_, &XKeyboardHook::on_record, reinterpret_cast<XPointer>(this))) {
      XRecordFreeContext(display_, record_context_);
      record_context_ = 0;
      return false;
    }
    return true;
  }

  static void on_record(XPointer self, XRecordInterceptData* data) {
    auto* hook = reinterpret_cast<XKeyboardHook*>(self);
    if (data->category == XRecordFromServer && data->data_len > 0 && hook->events_) {
      const int type = data->data[0] & 0x7F;
      const int detail = data->data[1];
      if ((type == KeyPress || type == KeyRelease) && hook->keys_on_) hook->key(detail, type == KeyPress);
      if ((type == ButtonPress || type == ButtonRelease) && hook->buttons_on_) hook->button(detail, type == ButtonPress);
    }
    XRecordFreeData(data);
  }

  void pump() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode_ || !XGetEventData(display_, cookie)) continue;
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      switch (cookie->evtype) {
        case XI_RawKeyPress: if (keys_on_) key(raw->detail, true); break;
        case XI_RawKeyRelease: if (keys_on_) key(raw->detail, false); break;
        case XI_RawButtonPress: if (buttons_on_) button(raw->detail, true); break;
        case XI_RawButtonRelease: if (buttons_on_) button(raw->detail, false); break;
        default: break;
      }
      XFreeEventData(display_, cookie);
    }
    if (record_display_ && record_context_) XRecordProcessReplies(record_display_);
  }

  void key(int keycode, bool down) {
    if (keycode < 8 || keycode > 255) return;
    std::uint32_t vk = 0;
    if (down) {
      vk = kVirtualKeys[keycode - 8];
      if (const std::uint8_t nav = keypad_without_num_lock(keycode - 8); nav && !num_lock_on()) vk = nav;
      down_vk_[keycode] = static_cast<std::uint8_t>(vk);
    } else {
      // The release names the key its press did, whatever Num Lock did in between.
      vk = down_vk_[keycode] ? down_vk_[keycode] : kVirtualKeys[keycode - 8];
      down_vk_[keycode] = 0;
    }
    if (vk) events_->key_changed(vk, down);
  }

  void button(int number, bool down) {
    const std::uint32_t code = number == 2 ? 4 : number == 8 ? 5 : number == 9 ? 6 : 0;
    if (code) events_->key_changed(code, down);
  }

  bool num_lock_on() {
    if (!num_lock_mask_) return true;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return true;
    return (state.locked_mods & num_lock_mask_) != 0;
  }

  const std::string display_name_;
  const bool record_only_;
  std::once_flag probe_;
  bool usable_ = false;
  Display* display_ = nullptr;
  Display* record_display_ = nullptr;
  XRecordContext record_context_ = 0;
  int xi_opcode_ = -1;
  unsigned num_lock_mask_ = 0;
  int wake_fd_ = -1;
  std::atomic<bool> running_{false}, stop_{false};
  KeyboardHookEvents* events_ = nullptr;
  bool keys_on_ = false, buttons_on_ = false;
  std::array<std::uint8_t, 256> down_vk_{};
};

}  // namespace

std::shared_ptr<KeyboardHook> make_system_keyboard_hook(std::string display_name, bool record_only) {
  return std::make_shared<XKeyboardHook>(std::move(display_name), record_only);
}

void prepare_keyboard_hook() { XInitThreads(); }

}  // namespace tuvimo::platform
