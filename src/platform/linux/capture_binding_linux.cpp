// Screen capture of the X display through xcb: every request's error comes back to us (a window
// that vanishes mid-capture is an answer, never Xlib's default handler ending the process). One
// connection per capture thread, asleep on its descriptor and an eventfd for the stop.
//
// Monitors are RandR 1.5 monitors read from the root by shared memory; windows are read from
// their Composite pixmap, so a covered window is still captured. Frames follow Damage (and the
// pointer when the cursor is drawn), at most at the frame interval, plus one still frame a second.
// Damage is announced once until we take it, so a screen drawn in many small pieces costs one
// event per frame, never a stream of them that the loop could not keep up with. A monitor is read
// again only in the bands of rows that damage touched: the rest of the last frame stays in the
// shared segment as it was read.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "platform/capture_binding.h"
#include "platform/capture_thread.h"
#include "platform/frame_schedule.h"

namespace tuvimo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kX11Error = "X11 error: ";
// What a system that can capture reports as its build value (the capture threshold).
constexpr std::uint32_t kCapableBuild = 19041;
// Shared-memory reads are split in this many bands of rows, to overlap the server's copy with ours
// and to read again only the bands that damage touched.
constexpr std::size_t kReadBands = 8;
constexpr std::uint32_t kAllBands = (1u << kReadBands) - 1;
// How long the first read of a window redirected just now waits for its client to paint it.
constexpr auto kFirstPaintWait = std::chrono::milliseconds(250);

std::string x11_error(std::string_view what) { return std::string(kX11Error) + std::string(what); }

template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* r = nullptr) : p(r) {}
  Reply(Reply&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Reply& operator=(Reply&& o) noexcept {
    std::free(p);
    p = std::exchange(o.p, nullptr);
    return *this;
  }
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// The reply of a request, its error (if any) dropped.
#define X_REPLY(conn, name, ...) Reply<name##_reply_t>(name##_reply(conn, name(conn __VA_OPT__(, ) __VA_ARGS__), nullptr))

class Connection {
 public:
  Connection() {
    int screen_number = 0;
    conn_ = xcb_connect(nullptr, &screen_number);
    screen_number_ = screen_number;
    if (xcb_connection_has_error(conn_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; it.rem && i < screen_number; ++i) xcb_screen_next(&it);
    screen_ = it.rem ? it.data : nullptr;
  }
  ~Connection() {
    if (conn_) xcb_disconnect(conn_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return conn_ && !xcb_connection_has_error(conn_) && screen_; }
  xcb_connection_t* get() const { return conn_; }
  xcb_screen_t* screen() const { return screen_; }
  int screen_number() const { return screen_number_; }
  xcb_window_t root() const { return screen_->root; }

  xcb_atom_t atom(const char* name) {
    auto reply = X_REPLY(conn_, xcb_intern_atom, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  const xcb_query_extension_reply_t* extension(xcb_extension_t* ext) {
    const auto* data = xcb_get_extension_data(conn_, ext);
    return data && data->present ? data : nullptr;
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  int screen_number_ = 0;
  xcb_screen_t* screen_ = nullptr;
};

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
};

std::optional<Property> read_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                      std::uint32_t longs = 4096) {
  auto reply = X_REPLY(c, xcb_get_property, 0, window, name, type, 0, longs);
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  Property p;
  p.type = reply->type;
  p.format = reply->format;
  const int length = xcb_get_property_value_length(reply.p);
  if (length > 0) p.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.p)), static_cast<std::size_t>(length));
  return p;
}

std::vector<std::uint32_t> cardinals(const std::optional<Property>& p) {
  std::vector<std::uint32_t> out;
  if (!p || p->format != 32) return out;
  out.resize(p->bytes.size() / 4);
  std::memcpy(out.data(), p->bytes.data(), out.size() * 4);
  return out;
}

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      out += static_cast<char>(0xC0 | ch >> 6);
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

std::string cut_at_nul(std::string text) {
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

bool is_wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (type && std::string_view(type) == "wayland") || (wayland && *wayland);
}

// The monitor name in the EDID's descriptor 0xFC, or nothing.
std::optional<std::string> edid_monitor_name(std::string_view edid) {
  if (edid.size() < 128) return std::nullopt;
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    const auto* d = reinterpret_cast<const unsigned char*>(edid.data() + at);
    if (d[0] || d[1] || d[2] || d[3] != 0xFC) continue;
    std::string name(reinterpret_cast<const char*>(d + 5), 13);
    if (auto end = name.find('\n'); end != std::string::npos) name.resize(end);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return latin1_to_utf8(name);
  }
  return std::nullopt;
}

struct MonitorRect {
  xcb_atom_t name = XCB_ATOM_NONE;
  std::int16_t x = 0, y = 0;
  std::uint16_t width = 0, height = 0;
  std::vector<xcb_randr_output_t> outputs;
};

std::optional<std::vector<MonitorRect>> randr_monitors(Connection& c) {
  if (!c.extension(&xcb_randr_id)) return std::nullopt;
  auto version = X_REPLY(c.get(), xcb_randr_query_version, 1, 5);
  if (!version || (version->major_version == 1 && version->minor_version < 5)) return std::nullopt;
  auto reply = X_REPLY(c.get(), xcb_randr_get_monitors, c.root(), 1);
  if (!reply) return std::nullopt;
  std::vector<MonitorRect> out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem; xcb_randr_monitor_info_next(&it)) {
    MonitorRect m{it.data->name, it.data->x, it.data->y, it.data->width, it.data->height, {}};
    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
    m.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(it.data));
    out.push_back(std::move(m));
  }
  return out;
}

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  auto reply = X_REPLY(c, xcb_get_atom_name, atom);
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.p), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.p)));
}

std::string program_name(std::uint32_t pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return {};
  std::string name = target.filename().string();
  if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
  return name;
}

std::uint32_t client_pid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t net_wm_pid) {
  auto pids = cardinals(read_property(c, window, net_wm_pid, XCB_ATOM_CARDINAL, 1));
  if (!pids.empty() && pids[0] != 0) return pids[0];
  xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  auto reply = X_REPLY(c, xcb_res_query_client_ids, 1, &spec);
  if (!reply) return 0;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.p); it.rem; xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(it.data) >= 1) {
      return *xcb_res_client_id_value_value(it.data);
    }
  }
  return 0;
}

// A visual whose pixels are 32-bit B, G, R, X in memory, as the frames are handed on.
std::expected<void, std::string> check_visual(Connection& c, xcb_visualid_t visual_id, std::uint8_t depth) {
  if (depth != 24 && depth != 32) return std::unexpected(x11_error("unsupported pixel depth " + std::to_string(depth)));
  bool bpp32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c.get())); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == depth) bpp32 = f.data->bits_per_pixel == 32;
  }
  if (!bpp32 || xcb_get_setup(c.get())->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    return std::unexpected(x11_error("unsupported pixel layout at depth " + std::to_string(depth)));
  }
  for (auto d = xcb_screen_allowed_depths_iterator(c.screen()); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != visual_id) continue;
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
          v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF) {
        return {};
      }
      return std::unexpected(x11_error("unsupported visual (class " + std::to_string(v.data->_class) + ", depth " +
                                       std::to_string(depth) + "); only 24- and 32-bit TrueColor can be captured"));
    }
  }
  return {};  // a visual from another screen's list: its depth and format were checked above
}

// ---- the capture thread's source --------------------------------------------------------------

struct Wakeup {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::atomic<bool> ready{false};  // the handler caught up since it declined a frame
  ~Wakeup() {
    if (fd >= 0) close(fd);
  }
  void wake() const {
    const std::uint64_t one = 1;
    if (fd >= 0) (void)!write(fd, &one, sizeof one);
  }
  void drain() const {
    std::uint64_t value = 0;
    if (fd >= 0) (void)!read(fd, &value, sizeof value);
  }
};

class X11Capture {
 public:
  X11Capture(CaptureOptions options, std::shared_ptr<Wakeup> wakeup)
      : options_(std::move(options)), wakeup_(std::move(wakeup)) {}
  ~X11Capture() { release(); }

  std::expected<void, std::string> begin();
  void run(CaptureLoop& loop);
  // Gives back what the server holds for us (redirection, damage, pixmap, shared memory).
  void release();

 private:
  bool is_window() const { return options_.item.kind == CaptureTargetKind::Window; }
  xcb_connection_t* c() const { return conn_->get(); }
  void release_shm();
  bool ensure_shm(std::size_t bytes);
  void name_pixmap();
  // Takes the damage the server holds, so that the next change is announced again; answers
  // whether any of it touched what is captured, and marks the bands it touched as stale.
  bool take_damage();
  std::uint16_t band_rows() const { return static_cast<std::uint16_t>((height_ + kReadBands - 1) / kReadBands); }
  // The bands that rows [top, bottom) of the frame fall in.
  std::uint32_t bands_of_rows(int top, int bottom) const;
  // Reads the current frame into `frame_`; false when there is nothing to read right now.
  bool grab();
  CaptureFrame last_frame() const;
  void blend_cursor(std::uint8_t* pixels, std::uint32_t stride);
  void refresh_cursor();
  // Handles one event; false when the captured item is gone.
  bool handle(xcb_generic_event_t* event);
  // Handles the events xcb holds already, without reading the socket; false when the item is gone.
  bool handle_queued();
  bool compositing_manager_running();
  // A window redirected just now: true until its client painted it afresh or the wait is over.
  bool awaiting_first_paint(Clock::time_point now);
  // False once the item is gone.
  bool forget_own_damage();
  // One due frame: read (or the last one again) and handed over; false once the item is gone.
  bool read_frame(CaptureLoop& loop, ReadSchedule& schedule, Clock::time_point now);
  // Sleeps until `until`, an event or a wake-up, and handles one event; false once the display,
  // the item or the wait itself failed.
  bool wait_for_events(Clock::time_point until, Clock::time_point now);
  bool monitor_still_there();

  CaptureOptions options_;
  std::shared_ptr<Wakeup> wakeup_;
  std::unique_ptr<Connection> conn_;
  xcb_window_t window_ = XCB_NONE;
  xcb_pixmap_t pixmap_ = XCB_NONE;
  xcb_damage_damage_t damage_ = XCB_NONE;
  bool mapped_ = true;
  std::int16_t x_ = 0, y_ = 0;
  std::uint16_t width_ = 0, height_ = 0;
  std::uint8_t damage_event_ = 0, xfixes_event_ = 0, randr_event_ = 0, xinput_opcode_ = 0;
  bool have_damage_ = false;
  // When the server stamped a damage event, on our clock: its stamp counts milliseconds on the
  // server's clock, whose distance to ours is the least seen between a stamp and its reading (a
  // notice read late, while a frame was being made, is then still dated when it was drawn).
  Clock::time_point damage_time(xcb_timestamp_t stamp);
  bool damaged_ = false;                  // damage announced and not taken yet
  std::optional<Clock::time_point> first_paint_until_;
  Clock::time_point damaged_at_{};        // when that damage was drawn
  std::optional<std::uint32_t> stamp_offset_;
  xcb_xfixes_region_t parts_ = XCB_NONE;  // where taken damage of the root lands, to test a monitor's share
  std::chrono::nanoseconds read_time_{};
  // Bands of the segment that may differ from the screen, and those the cursor was drawn into:
  // the others still hold the screen as the last read left them, turned to RGBA already.
  std::uint32_t stale_bands_ = kAllBands;
  std::uint32_t cursor_bands_ = 0;
  bool cursor_ = false;
  bool pointer_events_ = false;
  bool dirty_ = true;
  // Shared memory, when the server offers MIT-SHM.
  bool shm_ = false;
  xcb_shm_seg_t seg_ = XCB_NONE;
  int shm_id_ = -1;
  std::uint8_t* shm_addr_ = nullptr;
  std::size_t shm_size_ = 0;
  Reply<xcb_get_image_reply_t> image_;  // the plain read's pixels
  // The last frame read, RGBA, packed where it was read (the segment or the plain read's reply).
  std::span<std::uint8_t> frame_;
  std::uint32_t frame_width_ = 0, frame_height_ = 0;
  // The cursor image (premultiplied ARGB) and its hot spot.
  std::vector<std::uint32_t> cursor_pixels_;
  std::uint16_t cursor_w_ = 0, cursor_h_ = 0, cursor_xhot_ = 0, cursor_yhot_ = 0;
};

std::expected<void, std::string> X11Capture::begin() {
  conn_ = std::make_unique<Connection>();
  if (!conn_->ok()) return std::unexpected(x11_error("cannot open the display"));
  xcb_prefetch_extension_data(c(), &xcb_damage_id);
  xcb_prefetch_extension_data(c(), &xcb_xfixes_id);
  xcb_prefetch_extension_data(c(), &xcb_shm_id);
  xcb_prefetch_extension_data(c(), &xcb_composite_id);
  xcb_prefetch_extension_data(c(), &xcb_input_id);

  xcb_visualid_t visual = conn_->screen()->root_visual;
  std::uint8_t depth = conn_->screen()->root_depth;
  if (is_window()) {
    window_ = static_cast<xcb_window_t>(options_.item.handle);
    if (!conn_->extension(&xcb_composite_id)) return std::unexpected(x11_error("the display has no Composite extension"));
    auto version = X_REPLY(c(), xcb_composite_query_version, 0, 4);
    if (!version) return std::unexpected(x11_error("the display's Composite extension does not answer"));
    auto attributes = X_REPLY(c(), xcb_get_window_attributes, window_);
    auto geometry = X_REPLY(c(), xcb_get_geometry, window_);
    if (!attributes || !geometry) return std::unexpected(x11_error("the window no longer exists"));
    visual = attributes->visual;
    depth = geometry->depth;
    width_ = geometry->width;
    height_ = geometry->height;
    mapped_ = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c(), window_, XCB_CW_EVENT_MASK, &mask);
    xcb_composite_redirect_window(c(), window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    if (mapped_) {
      name_pixmap();
      // A window redirected now starts from what the screen showed there (a cover included):
      // its client is asked to paint it afresh, and Damage brings the painted frame.
      xcb_clear_area(c(), 1, window_, 0, 0, 0, 0);
      // Without a compositing manager the window was not redirected before: its first read waits
      // (a little) for that painting, or it would show whatever covers the window.
      if (!compositing_manager_running()) first_paint_until_ = Clock::now() + kFirstPaintWait;
    }
  } else {
    auto monitors = randr_monitors(*conn_);
    if (!monitors) return std::unexpected(x11_error("the display has no RandR 1.5 monitors"));
    auto it = std::find_if(monitors->begin(), monitors->end(),
                           [&](const MonitorRect& m) { return m.name == options_.item.handle; });
    if (it == monitors->end()) return std::unexpected(x11_error("the monitor is gone"));
    x_ = it->x;
    y_ = it->y;
    width_ = it->width;
    height_ = it->height;
    if (const auto* randr = conn_->extension(&xcb_randr_id)) {
      randr_event_ = randr->first_event;
      xcb_randr_select_input(c(), conn_->root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                                     XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
    }
  }
  if (auto visual_ok = check_visual(*conn_, visual, depth); !visual_ok) return visual_ok;

  // XFixes first: Damage hands taken damage over as an XFixes region.
  const auto* xfixes = conn_->extension(&xcb_xfixes_id);
  if (xfixes) {
    auto version = X_REPLY(c(), xcb_xfixes_query_version, 4, 0);
    if (!version || version->major_version < 2) xfixes = nullptr;
  }
  if (const auto* damage = conn_->extension(&xcb_damage_id)) {
    auto version = X_REPLY(c(), xcb_damage_query_version, 1, 1);
    if (version) {
      have_damage_ = true;
      damage_event_ = damage->first_event;
      damage_ = xcb_generate_id(c());
      xcb_damage_create(c(), damage_, is_window() ? window_ : conn_->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
      if (xfixes && !is_window()) {
        parts_ = xcb_generate_id(c());
        xcb_xfixes_create_region(c(), parts_, 0, nullptr);
      }
    }
  }
  if (conn_->extension(&xcb_shm_id)) {
    auto version = X_REPLY(c(), xcb_shm_query_version);
    shm_ = static_cast<bool>(version);
  }
  cursor_ = options_.cursor == CaptureToggle::On;
  if (cursor_) {
    if (xfixes) {
      xfixes_event_ = xfixes->first_event;
      xcb_xfixes_select_cursor_input(c(), conn_->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
      refresh_cursor();
    }
    if (const auto* xinput = conn_->extension(&xcb_input_id)) {
      auto version = X_REPLY(c(), xcb_input_xi_query_version, 2, 0);
      if (version && version->major_version >= 2) {
        xinput_opcode_ = xinput->major_opcode;
        struct {
          xcb_input_event_mask_t head;
          std::uint32_t mask;
        } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        xcb_input_xi_select_events(c(), conn_->root(), 1, &select.head);
        pointer_events_ = true;
      }
    }
  }
  xcb_flush(c());
  if (xcb_connection_has_error(c())) return std::unexpected(x11_error("the display connection failed"));
  return {};
}

void X11Capture::name_pixmap() {
  if (pixmap_ != XCB_NONE) xcb_free_pixmap(c(), pixmap_);
  pixmap_ = xcb_generate_id(c());
  xcb_composite_name_window_pixmap(c(), window_, pixmap_);
}

void X11Capture::release_shm() {
  if (shm_addr_ && frame_.data() == shm_addr_) frame_ = {};
  if (seg_ != XCB_NONE && conn_ && conn_->ok()) xcb_shm_detach(c(), seg_);
  seg_ = XCB_NONE;
  if (shm_addr_) shmdt(shm_addr_);
  shm_addr_ = nullptr;
  shm_size_ = 0;
}

void X11Capture::release() {
  release_shm();
  if (conn_ && conn_->ok()) {
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(c(), pixmap_);
    if (damage_ != XCB_NONE) xcb_damage_destroy(c(), damage_);
    if (parts_ != XCB_NONE) xcb_xfixes_destroy_region(c(), parts_);
    if (is_window()) xcb_composite_unredirect_window(c(), window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(c());
  }
  pixmap_ = XCB_NONE;
  damage_ = XCB_NONE;
  parts_ = XCB_NONE;
  frame_ = {};
  image_ = Reply<xcb_get_image_reply_t>();
  conn_.reset();
}

bool X11Capture::ensure_shm(std::size_t bytes) {
  if (shm_size_ >= bytes && shm_addr_) return true;
  release_shm();
  shm_id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shm_id_ < 0) return false;
  void* addr = shmat(shm_id_, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(shm_id_, IPC_RMID, nullptr);
    return false;
  }
  seg_ = xcb_generate_id(c());
  auto attached = xcb_request_check(c(), xcb_shm_attach_checked(c(), seg_, static_cast<std::uint32_t>(shm_id_), 0));
  // Marked for removal at once: the segment goes when both sides have detached.
  shmctl(shm_id_, IPC_RMID, nullptr);
  shm_addr_ = static_cast<std::uint8_t*>(addr);
  if (attached) {
    std::free(attached);
    seg_ = XCB_NONE;
    release_shm();
    return false;
  }
  shm_size_ = bytes;
  return true;
}

std::uint32_t X11Capture::bands_of_rows(int top, int bottom) const {
  top = std::max(top, 0);
  bottom = std::min<int>(bottom, height_);
  if (top >= bottom) return 0;
  const int rows = band_rows();
  const int first = top / rows, last = (bottom - 1) / rows;
  return ((2u << last) - 1) & ~((1u << first) - 1);
}

bool X11Capture::take_damage() {
  if (parts_ == XCB_NONE) {
    xcb_damage_subtract(c(), damage_, XCB_NONE, XCB_NONE);
    stale_bands_ = kAllBands;
    return true;
  }
  xcb_damage_subtract(c(), damage_, XCB_NONE, parts_);
  auto region = X_REPLY(c(), xcb_xfixes_fetch_region, parts_);
  if (!region) {
    stale_bands_ = kAllBands;
    return true;
  }
  const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(region.p);
  const int count = xcb_xfixes_fetch_region_rectangles_length(region.p);
  bool touched = false;
  for (const xcb_rectangle_t& a : std::span(rects, static_cast<std::size_t>(std::max(count, 0)))) {
    if (a.x < x_ + width_ && x_ < a.x + a.width && a.y < y_ + height_ && y_ < a.y + a.height) {
      touched = true;
      stale_bands_ |= bands_of_rows(a.y - y_, a.y + a.height - y_);
    }
  }
  return touched;
}

bool X11Capture::grab() {
  // What the segment holds of the last frame stays where damage did not touch it; anything else
  // (no frame there, another size) is read whole.
  const bool keep = shm_ && shm_addr_ && frame_.data() == shm_addr_ && frame_width_ == width_ && frame_height_ == height_;
  const std::uint32_t wanted = keep ? (stale_bands_ | cursor_bands_) & kAllBands : kAllBands;
  // A failed read leaves no frame to hand on again: the reply or segment it lay in may be gone.
  frame_ = {};
  stale_bands_ = kAllBands;
  cursor_bands_ = 0;
  if (width_ == 0 || height_ == 0) return false;
  const xcb_drawable_t drawable = is_window() ? pixmap_ : conn_->root();
  if (drawable == XCB_NONE) return false;
  const std::int16_t x = is_window() ? 0 : x_, y = is_window() ? 0 : y_;
  const std::size_t bytes = std::size_t{width_} * height_ * 4;
  const auto read_start = Clock::now();
  std::uint8_t* pixels = nullptr;
  if (shm_ && ensure_shm(bytes)) {
    // The stale bands, all asked for before the first reply is awaited: the server copies one band
    // while the band before it is turned to RGBA here, where a single read would leave the two in
    // turn. Turned in place, once per read: no copy of the frame, and a still frame handed on again
    // costs nothing. The server writes the segment only while we wait for its next read.
    const std::size_t stride = std::size_t{width_} * 4;
    const std::uint16_t rows = band_rows();
    std::array<xcb_shm_get_image_cookie_t, kReadBands> cookies{};
    std::array<std::uint16_t, kReadBands> tops{};
    std::size_t bands = 0;
    for (std::uint16_t top = 0, band = 0; top < height_; top = static_cast<std::uint16_t>(top + rows), ++band) {
      if (!(wanted >> band & 1)) continue;
      const auto count = static_cast<std::uint16_t>(std::min<int>(rows, height_ - top));
      tops[bands] = top;
      cookies[bands++] = xcb_shm_get_image(c(), drawable, x, static_cast<std::int16_t>(y + top), width_, count, ~0u,
                                           XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, static_cast<std::uint32_t>(top * stride));
    }
    bool read = true;
    for (std::size_t i = 0; i < bands; ++i) {
      // Every reply is collected, a failed band's too, so none is left queued for a later read.
      Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c(), cookies[i], nullptr));
      read = read && reply;
      if (!read) continue;
      const std::size_t count = std::min<std::size_t>(rows, height_ - tops[i]) * width_;
      bgrx_to_rgba(shm_addr_ + tops[i] * stride, shm_addr_ + tops[i] * stride, count);
    }
    if (!read) return false;
    pixels = shm_addr_;
  } else {
    shm_ = false;  // a remote display, or one that refused the segment: the plain read from now on
    image_ = X_REPLY(c(), xcb_get_image, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width_, height_, ~0u);
    if (!image_ || static_cast<std::size_t>(xcb_get_image_data_length(image_.p)) < bytes) return false;
    pixels = xcb_get_image_data(image_.p);
    bgrx_to_rgba(pixels, pixels, bytes / 4);
  }
  stale_bands_ = 0;
  if (cursor_) blend_cursor(pixels, std::uint32_t{width_} * 4);
  frame_ = std::span<std::uint8_t>(pixels, bytes);
  frame_width_ = width_;
  frame_height_ = height_;
  read_time_ = Clock::now() - read_start;
  return true;
}

CaptureFrame X11Capture::last_frame() const {
  CaptureFrame frame;
  frame.width = frame_width_;
  frame.height = frame_height_;
  frame.stride = frame_width_ * 4;
  frame.layout = PixelLayout::Rgba;
  frame.pixels = frame_;
  frame.read_time = read_time_;
  return frame;
}

void X11Capture::refresh_cursor() {
  auto reply = X_REPLY(c(), xcb_xfixes_get_cursor_image);
  if (!reply) {
    cursor_pixels_.clear();
    return;
  }
  cursor_w_ = reply->width;
  cursor_h_ = reply->height;
  cursor_xhot_ = reply->xhot;
  cursor_yhot_ = reply->yhot;
  const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply.p);
  cursor_pixels_.assign(image, image + std::size_t{cursor_w_} * cursor_h_);
}

void X11Capture::blend_cursor(std::uint8_t* pixels, std::uint32_t stride) {
  if (cursor_pixels_.empty()) return;
  auto pointer = X_REPLY(c(), xcb_query_pointer, is_window() ? window_ : conn_->root());
  if (!pointer || !pointer->same_screen) return;
  const int px = is_window() ? pointer->win_x : pointer->root_x - x_;
  const int py = is_window() ? pointer->win_y : pointer->root_y - y_;
  const int left = px - cursor_xhot_, top = py - cursor_yhot_;
  if (left < width_ && left + cursor_w_ > 0) cursor_bands_ = bands_of_rows(top, top + cursor_h_);
  for (int cy = 0; cy < cursor_h_; ++cy) {
    const int y = top + cy;
    if (y < 0 || y >= height_) continue;
    for (int cx = 0; cx < cursor_w_; ++cx) {
      const int x = left + cx;
      if (x < 0 || x >= width_) continue;
      const std::uint32_t argb = cursor_pixels_[static_cast<std::size_t>(cy) * cursor_w_ + static_cast<std::size_t>(cx)];
      const std::uint32_t a = argb >> 24;
      if (a == 0) continue;
      std::uint8_t* p = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
      const std::uint32_t keep = 255 - a;
      // Premultiplied source over the frame: R, G, B in memory.
      p[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (argb >> 16 & 0xFF) + (p[0] * keep + 127) / 255));
      p[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (argb >> 8 & 0xFF) + (p[1] * keep + 127) / 255));
      p[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (argb & 0xFF) + (p[2] * keep + 127) / 255));
    }
  }
}

bool X11Capture::monitor_still_there() {
  auto monitors = randr_monitors(*conn_);
  if (!monitors) return false;
  auto it = std::find_if(monitors->begin(), monitors->end(),
                         [&](const MonitorRect& m) { return m.name == options_.item.handle; });
  if (it == monitors->end()) return false;
  if (it->x != x_ || it->y != y_ || it->width != width_ || it->height != height_) {
    x_ = it->x;
    y_ = it->y;
    width_ = it->width;
    height_ = it->height;
    dirty_ = true;
  }
  return true;
}

Clock::time_point X11Capture::damage_time(xcb_timestamp_t stamp) {
  const Clock::time_point now = Clock::now();
  const auto ms = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  // Both count up in milliseconds, so the difference wraps with them.
  const std::uint32_t offset = ms - stamp;
  if (!stamp_offset_ || static_cast<std::int32_t>(offset - *stamp_offset_) < 0) stamp_offset_ = offset;
  const std::uint32_t late = offset - *stamp_offset_;
  return late < 1000 ? now - std::chrono::milliseconds(late) : now;
}

bool X11Capture::handle(xcb_generic_event_t* event) {
  const std::uint8_t type = event->response_type & 0x7F;
  if (type == 0) return true;  // an error of one of our requests (the window went away): its event follows
  if (have_damage_ && type == damage_event_ + XCB_DAMAGE_NOTIFY) {
    if (!damaged_) damaged_at_ = damage_time(reinterpret_cast<const xcb_damage_notify_event_t*>(event)->timestamp);
    damaged_ = true;  // what it covers is read when the frame is due (take_damage)
    return true;
  }
  if (xfixes_event_ && type == xfixes_event_ + XCB_XFIXES_CURSOR_NOTIFY) {
    refresh_cursor();
    dirty_ = true;
    return true;
  }
  if (type == XCB_GE_GENERIC) {
    if (reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == xinput_opcode_ && cursor_) dirty_ = true;
    return true;
  }
  if (randr_event_ && (type == randr_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_event_ + XCB_RANDR_NOTIFY)) {
    return is_window() || monitor_still_there();
  }
  if (!is_window()) return true;
  switch (type) {
    case XCB_DESTROY_NOTIFY:
      return reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window != window_;
    case XCB_UNMAP_NOTIFY:
      if (reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window_) mapped_ = false;
      return true;
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window_) {
        mapped_ = true;
        name_pixmap();
        dirty_ = true;
      }
      return true;
    case XCB_CONFIGURE_NOTIFY: {
      auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
      if (configure->window == window_ && (configure->width != width_ || configure->height != height_)) {
        width_ = configure->width;
        height_ = configure->height;
        if (mapped_) name_pixmap();  // the old pixmap keeps the old size
        dirty_ = true;
      }
      return true;
    }
    default:
      return true;
  }
}

bool X11Capture::handle_queued() {
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c())) {
    const bool still = handle(event);
    std::free(event);
    if (!still) return false;
  }
  return true;
}

bool X11Capture::compositing_manager_running() {
  const std::string name = "_NET_WM_CM_S" + std::to_string(conn_->screen_number());
  auto owner = X_REPLY(c(), xcb_get_selection_owner, conn_->atom(name.c_str()));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

bool X11Capture::awaiting_first_paint(Clock::time_point now) {
  if (first_paint_until_ && (damaged_ || !have_damage_ || now >= *first_paint_until_)) first_paint_until_.reset();
  return first_paint_until_.has_value();
}

bool X11Capture::read_frame(CaptureLoop& loop, ReadSchedule& schedule, Clock::time_point now) {
  // Without damage since the last read the screen is as it was: that frame again.
  bool changed = dirty_ || !have_damage_ || frame_.empty();
  if (changed) stale_bands_ = kAllBands;
  dirty_ = false;
  if (damaged_) {
    // Taken before the read: whatever is drawn after it is announced afresh.
    damaged_ = false;
    changed = take_damage() || changed;
  }
  const ReadSchedule::Read read = schedule.begin_read(changed, now);
  if (read == ReadSchedule::Read::Skip) return true;
  CaptureFrame frame;
  if (read == ReadSchedule::Read::Repeat) {
    frame = last_frame();
    frame.read_time = {};
  } else if (grab()) {
    // Events that came with the read's replies: damage among them means the source drew while it
    // was being read.
    if (!handle_queued()) return false;
    if (schedule.settle_again(have_damage_ && damaged_, Clock::now())) return true;
    frame = last_frame();
  } else {
    // The picture is still to be read, a period from now: tried again at once, it would spin.
    dirty_ = true;
    schedule.read_failed(now);
    return true;
  }
  // The grid moves by the hand-over, the instant the handler paces against.
  const Clock::time_point handed_over = Clock::now();
  loop.deliver(frame);
  schedule.handed_over(handed_over, loop.declined());
  return true;
}

bool X11Capture::wait_for_events(Clock::time_point until, Clock::time_point now) {
  xcb_flush(c());
  pollfd fds[2] = {{xcb_get_file_descriptor(c()), POLLIN, 0}, {wakeup_->fd, POLLIN, 0}};
  // To the microsecond: a wait rounded up to whole milliseconds made every frame up to 1 ms
  // late, and the frames of a 30 fps capture came about 3 % too slowly.
  const auto wait = std::clamp<std::chrono::microseconds>(
      std::chrono::ceil<std::chrono::microseconds>(until - now), 0us, 1s);
  const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000), static_cast<long>(wait.count() % 1'000'000 * 1000)};
  if (ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) return false;
  if (fds[1].revents) wakeup_->drain();
  // One read of the socket; what it brought is handled at the top of the loop, then the frame is
  // looked at again, so however fast events come, a due frame is never held up by them.
  if (xcb_generic_event_t* event = xcb_poll_for_event(c())) {
    const bool still = handle(event);
    std::free(event);
    if (!still) return false;
  }
  // The display went away: nothing will arrive any more.
  return !xcb_connection_has_error(c());
}

bool X11Capture::forget_own_damage() {
  if (!first_paint_until_ || !have_damage_) return true;
  // The server announces at once what it drew itself on the redirect: one round trip brings that
  // in, and it is let go, so the wait ends at the client's own painting.
  std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
  if (!handle_queued()) return false;
  damaged_ = false;
  xcb_damage_subtract(c(), damage_, XCB_NONE, XCB_NONE);
  return true;
}

void X11Capture::run(CaptureLoop& loop) {
  if (!forget_own_damage()) {
    loop.item_closed();
    return;
  }
  const auto interval = options_.min_update_interval.value_or(std::chrono::microseconds(16'666));
  ReadSchedule schedule(interval, have_damage_, Clock::now());
  Clock::time_point last_monitor_check = Clock::now();
  // Each step that finds the item gone (or the display, or the wait failing) ends the share as
  // closed, so the page never keeps showing the last picture of a capture that stopped.
  while (!loop.quitting()) {
    // Events that came in with a reply wait in xcb's queue, where poll() does not see them.
    if (!handle_queued()) break;
    if (wakeup_->ready.exchange(false)) schedule.page_ready();
    const Clock::time_point now = Clock::now();
    // Damage (or the pointer) makes a frame due at the interval; a still screen gets one a second.
    Clock::time_point next = schedule.next_frame(dirty_ || damaged_ || !have_damage_, now);
    if (awaiting_first_paint(now)) next = std::max(next, *first_paint_until_);
    const bool due = mapped_ && next <= now;
    // A frame offered again goes at once: the packet the handler holds leaves with it.
    if (due && have_damage_ && damaged_ && !schedule.offering_again()) {
      // Taken now: whatever is drawn after it is announced afresh, and puts the read off again.
      damaged_ = false;
      const bool changed = take_damage();
      schedule.damage_taken(damaged_at_, changed, now);
    }
    if (const auto quiet = due ? schedule.settling(now) : std::nullopt) {
      next = *quiet;
    } else if (due) {
      if (!read_frame(loop, schedule, now)) break;
      continue;
    }
    if (!mapped_) next = now + 1s;
    if (!is_window() && now - last_monitor_check >= 1s) {
      // Not every server announces a monitor removed with an event: look once a second.
      last_monitor_check = now;
      if (!monitor_still_there()) break;
      // Its reply may have brought events (the next damage) into xcb's queue, where poll() does
      // not see them: sleeping now would hold the frame they announce until the still frame.
      continue;
    }
    if (!wait_for_events(next, now)) break;
  }
  if (!loop.quitting()) loop.item_closed();
}

// ---- the binding --------------------------------------------------------------------------------

class X11CaptureBinding final : public CaptureBinding {
 public:
  std::uint32_t build_value() const override {
    std::call_once(probe_once_, [this] { capable_ = probe(); });
    return capable_ ? kCapableBuild : 0;
  }
  std::string unsupported_text() const override { return "Нативный захват экрана требует сеанса X11"; }
  std::uint32_t own_process_id() const override { return static_cast<std::uint32_t>(getpid()); }

  bool window_exists(std::uint64_t handle) override {
    if (handle == 0 || handle > 0xFFFFFFFFu) return false;
    Connection c;
    if (!c.ok()) return false;
    auto attributes = X_REPLY(c.get(), xcb_get_window_attributes, static_cast<xcb_window_t>(handle));
    return static_cast<bool>(attributes);
  }

  std::optional<std::vector<Monitor>> monitors() override {
    Connection c;
    if (!c.ok()) return std::nullopt;
    auto rects = randr_monitors(c);
    if (!rects) return std::nullopt;
    std::vector<Monitor> out;
    for (const auto& m : *rects) {
      std::string name = atom_name(c.get(), m.name);
      if (!name.empty()) out.push_back({m.name, std::move(name)});
    }
    return out;
  }

  SourceListing list_sources() override {
    SourceListing listing;
    Connection c;
    if (!c.ok()) return listing;
    list_monitors(c, listing.monitors);
    list_windows(c, listing.windows);
    return listing;
  }

  std::expected<std::unique_ptr<RunningCapture>, std::string> start(const CaptureOptions& options,
                                                                   CaptureHandlerFactory make_handler) override {
    auto wakeup = std::make_shared<Wakeup>();
    if (wakeup->fd < 0) return std::unexpected(x11_error("cannot create the capture thread's wake-up"));
    auto capture = std::make_shared<X11Capture>(options, wakeup);
    CaptureSourceSteps steps;
    steps.begin = [capture] { return capture->begin(); };
    steps.run = [capture](CaptureLoop& loop) { capture->run(loop); };
    steps.end = [capture] { capture->release(); };
    steps.wake = [wakeup] { wakeup->wake(); };
    steps.ready = [wakeup] {
      wakeup->ready.store(true);
      wakeup->wake();
    };
    return start_capture_thread(std::move(make_handler), std::move(steps));
  }

 private:
  static bool probe() {
    if (is_wayland_session()) return false;
    Connection c;
    if (!c.ok()) return false;
    if (!c.extension(&xcb_composite_id)) return false;
    auto version = X_REPLY(c.get(), xcb_composite_query_version, 0, 4);
    return version && (version->major_version > 0 || version->minor_version >= 2);
  }

  static void list_monitors(Connection& c, std::vector<SourceMonitor>& out) {
    auto rects = randr_monitors(c);
    if (!rects) return;
    const xcb_atom_t edid = c.atom("EDID");
    bool primary_taken = false;
    for (const auto& m : *rects) {
      SourceMonitor monitor;
      monitor.handle = m.name;
      monitor.device_name = atom_name(c.get(), m.name);
      monitor.width = m.width;
      monitor.height = m.height;
      if (!primary_taken && m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) {
        monitor.primary = primary_taken = true;
      }
      if (!m.outputs.empty() && edid != XCB_ATOM_NONE) {
        auto property = X_REPLY(c.get(), xcb_randr_get_output_property, m.outputs[0], edid, XCB_ATOM_ANY, 0, 128, 0, 0);
        if (property && property->format == 8) {
          const auto* data = reinterpret_cast<const char*>(xcb_randr_get_output_property_data(property.p));
          monitor.friendly_name = edid_monitor_name(
              std::string_view(data, static_cast<std::size_t>(xcb_randr_get_output_property_data_length(property.p))));
        }
      }
      out.push_back(std::move(monitor));
    }
  }

  static void list_windows(Connection& c, std::vector<SourceWindow>& out) {
    xcb_connection_t* x = c.get();
    const xcb_atom_t client_list = c.atom("_NET_CLIENT_LIST"), net_wm_pid = c.atom("_NET_WM_PID"),
                     net_wm_name = c.atom("_NET_WM_NAME"), utf8 = c.atom("UTF8_STRING"),
                     type = c.atom("_NET_WM_WINDOW_TYPE"), normal = c.atom("_NET_WM_WINDOW_TYPE_NORMAL"),
                     dialog = c.atom("_NET_WM_WINDOW_TYPE_DIALOG"), state = c.atom("_NET_WM_STATE"),
                     skip_taskbar = c.atom("_NET_WM_STATE_SKIP_TASKBAR"),
                     kde_override = c.atom("_KDE_NET_WM_WINDOW_TYPE_OVERRIDE");
    std::vector<xcb_window_t> windows;
    for (std::uint32_t w : cardinals(read_property(x, c.root(), client_list, XCB_ATOM_WINDOW))) windows.push_back(w);
    // A window manager's windows are listed shown or not: it unmaps those minimised or on another
    // workspace, and they are the user's windows all the same. The root's own children are
    // withdrawn when unmapped.
    const bool managed = !windows.empty();
    if (windows.empty()) {
      // No window manager: the root's children.
      auto tree = X_REPLY(x, xcb_query_tree, c.root());
      if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.p);
        windows.assign(children, children + xcb_query_tree_children_length(tree.p));
      }
    }
    // The attributes and sizes of all of them in one round of requests.
    std::vector<xcb_get_window_attributes_cookie_t> attribute_cookies;
    std::vector<xcb_get_geometry_cookie_t> geometry_cookies;
    for (xcb_window_t w : windows) {
      attribute_cookies.push_back(xcb_get_window_attributes(x, w));
      geometry_cookies.push_back(xcb_get_geometry(x, w));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
      Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(x, attribute_cookies[i], nullptr));
      Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x, geometry_cookies[i], nullptr));
      if (!attributes || !geometry) continue;  // gone meanwhile
      if ((!managed && attributes->map_state != XCB_MAP_STATE_VIEWABLE) || attributes->override_redirect) continue;
      const xcb_window_t w = windows[i];
      // The first type that is not a desktop's own extension: a frameless window (ours among
      // them) names KDE's override type first and the normal one after it.
      const auto types = cardinals(read_property(x, w, type, XCB_ATOM_ATOM, 32));
      const auto kind = std::find_if(types.begin(), types.end(), [&](auto t) { return t != kde_override; });
      if (kind != types.end() && *kind != normal && *kind != dialog) continue;
      const auto states = cardinals(read_property(x, w, state, XCB_ATOM_ATOM, 64));
      if (std::find(states.begin(), states.end(), skip_taskbar) != states.end()) continue;
      SourceWindow window;
      window.handle = w;
      window.pid = client_pid(x, w, net_wm_pid);
      if (auto name = read_property(x, w, net_wm_name, utf8); name && name->format == 8) {
        window.title = cut_at_nul(name->bytes);
      } else if (auto legacy = read_property(x, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY); legacy && legacy->format == 8) {
        window.title = legacy->type == utf8 ? cut_at_nul(legacy->bytes) : latin1_to_utf8(cut_at_nul(legacy->bytes));
      }
      window.width = geometry->width;
      window.height = geometry->height;
      if (window.pid != 0) window.app_name = program_name(window.pid);
      out.push_back(std::move(window));
    }
  }

  mutable std::once_flag probe_once_;
  mutable bool capable_ = false;
};

}  // namespace

std::unique_ptr<CaptureBinding> make_system_capture_binding() { return std::make_unique<X11CaptureBinding>(); }

}  // namespace tuvimo::platform
