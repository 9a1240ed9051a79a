#include <png.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app_windows.h"

namespace tuvimo::platform {
namespace {

constexpr std::uint32_t kMaxIconSide = 256;

std::string base64(const std::vector<unsigned char>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// ARGB (one 32-bit value per pixel, as _NET_WM_ICON holds them) to an RGBA PNG in memory.
std::optional<std::vector<unsigned char>> encode_png(std::uint32_t width, std::uint32_t height,
                                                     const std::uint32_t* argb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    const std::uint32_t p = argb[i];
    rgba[i * 4] = static_cast<unsigned char>(p >> 16);
    rgba[i * 4 + 1] = static_cast<unsigned char>(p >> 8);
    rgba[i * 4 + 2] = static_cast<unsigned char>(p);
    rgba[i * 4 + 3] = static_cast<unsigned char>(p >> 24);
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
  std::vector<unsigned char> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
  out.resize(size);
  return out;
}

class XcbAppWindows final : public AppWindows {
 public:
  ~XcbAppWindows() override {
    if (connection_) xcb_disconnect(connection_);
  }

  std::vector<TopWindow> visible_windows() override {
    std::lock_guard lock(mutex_);
    std::vector<TopWindow> out;
    if (!connect()) return out;
    for (xcb_window_t window : top_windows()) {
      out.push_back({window_pid(window), window_title(window)});
    }
    return out;
  }

  std::optional<std::string> icon_png_base64(const std::string&, std::uint32_t pid) override {
    std::lock_guard lock(mutex_);
    if (pid == 0 || !connect()) return std::nullopt;
    for (xcb_window_t window : top_windows()) {
      if (window_pid(window) != pid) continue;
      if (auto png = window_icon(window)) return base64(*png);
    }
    return std::nullopt;
  }

 private:
  bool connect() {
    if (connection_ && xcb_connection_has_error(connection_)) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
    }
    if (connection_) return true;
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection_)) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    root_ = it.data->root;
    for (auto& [atom, name] : {std::pair{&client_list_stacking_, "_NET_CLIENT_LIST_STACKING"},
                               std::pair{&client_list_, "_NET_CLIENT_LIST"}, std::pair{&wm_pid_, "_NET_WM_PID"},
                               std::pair{&wm_name_, "_NET_WM_NAME"}, std::pair{&utf8_string_, "UTF8_STRING"},
                               std::pair{&wm_icon_, "_NET_WM_ICON"}}) {
      *atom = intern(name);
    }
    return true;
  }

  xcb_atom_t intern(const char* name) {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  // The property's bytes, at most `max_words` 32-bit units; none when absent or of another type.
  std::optional<std::vector<unsigned char>> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                                     std::uint32_t max_words, std::uint8_t* format = nullptr) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    auto cookie = xcb_get_property(connection_, 0, window, name, type, 0, max_words);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::vector<unsigned char>> out;
    if (reply->type != XCB_ATOM_NONE && (type == XCB_GET_PROPERTY_TYPE_ANY || reply->type == type)) {
      const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply));
      out.emplace(data, data + xcb_get_property_value_length(reply));
      if (format) *format = reply->format;
    }
    std::free(reply);
    return out;
  }

  std::vector<xcb_window_t> windows_of(const std::vector<unsigned char>& bytes) {
    std::vector<xcb_window_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }

  // Topmost first: the window manager's stacking list, else its client list, else (no window
  // manager) the root's viewable children.
  std::vector<xcb_window_t> top_windows() {
    std::vector<xcb_window_t> windows;
    if (auto list = property(root_, client_list_stacking_, XCB_ATOM_WINDOW, 1 << 16); list && !list->empty()) {
      windows = windows_of(*list);
      std::reverse(windows.begin(), windows.end());
      return windows;
    }
    if (auto list = property(root_, client_list_, XCB_ATOM_WINDOW, 1 << 16); list && !list->empty()) {
      return windows_of(*list);
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_window_attributes(connection_, children[i]));
    for (int i = count - 1; i >= 0; --i) {
      xcb_get_window_attributes_reply_t* attributes =
          xcb_get_window_attributes_reply(connection_, cookies[static_cast<std::size_t>(i)], nullptr);
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect) {
        windows.push_back(children[i]);
      }
      std::free(attributes);
    }
    std::free(tree);
    return windows;
  }

  std::uint32_t window_pid(xcb_window_t window) {
    auto value = property(window, wm_pid_, XCB_ATOM_CARDINAL, 1);
    if (!value || value->size() < 4) return 0;
    std::uint32_t pid = 0;
    std::memcpy(&pid, value->data(), 4);
    return pid;
  }

  std::string window_title(xcb_window_t window) {
    if (auto name = property(window, wm_name_, utf8_string_, 1024); name && !name->empty()) {
      return std::string(name->begin(), name->end());
    }
    if (auto name = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1024)) {
      return std::string(name->begin(), name->end());
    }
    return {};
  }

  // The largest icon of at most 256 px a side; a truncated entry ends the walk.
  std::optional<std::vector<unsigned char>> window_icon(xcb_window_t window) {
    std::uint8_t format = 0;
    auto bytes = property(window, wm_icon_, XCB_ATOM_CARDINAL, 1 << 20, &format);
    if (!bytes || format != 32) return std::nullopt;
    std::vector<std::uint32_t> words(bytes->size() / 4);
    std::memcpy(words.data(), bytes->data(), words.size() * 4);
    std::size_t best = 0;
    std::uint64_t best_area = 0;
    for (std::size_t at = 0; at + 2 <= words.size();) {
      const std::uint64_t w = words[at];
      const std::uint64_t h = words[at + 1];
      const std::uint64_t area = w * h;
      if (w == 0 || h == 0 || area > words.size() - at - 2) break;
      if (w <= kMaxIconSide && h <= kMaxIconSide && area > best_area) {
        best = at;
        best_area = area;
      }
      at += 2 + area;
    }
    if (!best_area) return std::nullopt;
    return encode_png(words[best], words[best + 1], words.data() + best + 2);
  }

  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t client_list_stacking_ = XCB_ATOM_NONE;
  xcb_atom_t client_list_ = XCB_ATOM_NONE;
  xcb_atom_t wm_pid_ = XCB_ATOM_NONE;
  xcb_atom_t wm_name_ = XCB_ATOM_NONE;
  xcb_atom_t utf8_string_ = XCB_ATOM_NONE;
  xcb_atom_t wm_icon_ = XCB_ATOM_NONE;
};

}  // namespace

std::unique_ptr<AppWindows> make_system_app_windows() { return std::make_unique<XcbAppWindows>(); }

}  // namespace tuvimo::platform
