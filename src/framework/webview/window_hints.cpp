#include "framework/webview/window_hints.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tuvimo::framework {
namespace {

// libxcb is already in the process when Qt runs on X11 (its platform plugin links it); it is
// looked up there rather than linked, so nothing changes on other displays.
struct Xcb {
  decltype(&xcb_intern_atom) intern_atom = nullptr;
  decltype(&xcb_intern_atom_reply) intern_atom_reply = nullptr;
  decltype(&xcb_get_property) get_property = nullptr;
  decltype(&xcb_get_property_reply) get_property_reply = nullptr;
  decltype(&xcb_get_property_value) get_property_value = nullptr;
  decltype(&xcb_get_property_value_length) get_property_value_length = nullptr;
  decltype(&xcb_change_property) change_property = nullptr;
  decltype(&xcb_flush) flush = nullptr;

  bool loaded() const {
    return intern_atom && intern_atom_reply && get_property && get_property_reply && get_property_value &&
           get_property_value_length && change_property && flush;
  }
};

const Xcb& xcb() {
  static const Xcb functions = [] {
    Xcb f;
    void* library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return f;
    auto find = [library]<class T>(T& slot, const char* name) { slot = reinterpret_cast<T>(::dlsym(library, name)); };
    find(f.intern_atom, "xcb_intern_atom");
    find(f.intern_atom_reply, "xcb_intern_atom_reply");
    find(f.get_property, "xcb_get_property");
    find(f.get_property_reply, "xcb_get_property_reply");
    find(f.get_property_value, "xcb_get_property_value");
    find(f.get_property_value_length, "xcb_get_property_value_length");
    find(f.change_property, "xcb_change_property");
    find(f.flush, "xcb_flush");
    return f;
  }();
  return functions;
}

xcb_atom_t atom(const Xcb& f, xcb_connection_t* connection, const char* name) {
  auto cookie = f.intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = f.intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t found = reply->atom;
  std::free(reply);
  return found;
}

}  // namespace

bool set_skip_taskbar_hint(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  const Xcb& f = xcb();
  if (!connection || !f.loaded()) return false;

  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t state = atom(f, connection, "_NET_WM_STATE");
  const xcb_atom_t skip = atom(f, connection, "_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return false;

  std::vector<xcb_atom_t> atoms;
  auto cookie = f.get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
  if (xcb_get_property_reply_t* reply = f.get_property_reply(connection, cookie, nullptr)) {
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
      const auto* values = static_cast<const xcb_atom_t*>(f.get_property_value(reply));
      atoms.assign(values, values + f.get_property_value_length(reply) / sizeof(xcb_atom_t));
    }
    std::free(reply);
  }
  for (xcb_atom_t a : atoms) {
    if (a == skip) return true;
  }
  atoms.push_back(skip);
  f.change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                    static_cast<std::uint32_t>(atoms.size()), atoms.data());
  f.flush(connection);
  return true;
}

}  // namespace tuvimo::framework
