// The notification area through Qt's system tray: a StatusNotifierItem where the session bus has a
// watcher, an XEmbed icon where the X server has a tray selection owner.

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "platform/tray.h"

namespace tuvimo::platform {
namespace {

QString text_of(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

struct Entry {
  MenuEntryKind kind = MenuEntryKind::Item;
  std::string id;
  QPointer<QAction> action;  // items, check items, separators
  QPointer<QMenu> menu;      // submenus and menus
};

// Waits for a notification area: a StatusNotifierItem watcher registering on the session bus, or
// an XEmbed tray manager announcing itself with a MANAGER message on the X root window (which
// Qt's xcb connection receives). Either way Qt's own check decides whether an icon can show.
class HostWatch final : public QAbstractNativeEventFilter {
 public:
  explicit HostWatch(std::function<void()> appeared) : appeared_(std::move(appeared)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
      bus_watch_ = std::make_unique<QDBusServiceWatcher>(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                                         QDBusServiceWatcher::WatchForRegistration);
      QObject::connect(bus_watch_.get(), &QDBusServiceWatcher::serviceRegistered, bus_watch_.get(),
                       [this] { check_soon(); });
    }
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
      connection_ = x11->connection();
      const char name[] = "MANAGER";
      if (auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name),
                                              nullptr)) {
        manager_ = reply->atom;
        std::free(reply);
      }
      QCoreApplication::instance()->installNativeEventFilter(this);
    }
  }
  ~HostWatch() override {
    if (connection_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (manager_ == XCB_ATOM_NONE || type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    if (reinterpret_cast<xcb_client_message_event_t*>(event)->type == manager_) check_soon();
    return false;  // Qt's own tray tracking needs the message too
  }

 private:
  // After the event that told us: Qt looks the tray up while handling it.
  void check_soon() {
    QTimer::singleShot(0, &context_, [this] {
      if (fired_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
      fired_ = true;
      appeared_();
    });
  }

  std::function<void()> appeared_;
  QObject context_;  // ends queued checks with the watch
  std::unique_ptr<QDBusServiceWatcher> bus_watch_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t manager_ = XCB_ATOM_NONE;
  bool fired_ = false;
};

class QtTray final : public Tray {
 public:
  ~QtTray() override {
    for (auto& [id, icon] : icons_) delete icon.tray;
    for (auto& [handle, entry] : entries_) {
      if (entry.menu && !entry.menu->parent()) delete entry.menu;
    }
    for (auto& [handle, entry] : entries_) delete entry.action;
  }

  bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

  std::expected<MenuHandle, std::string> create_item(std::string id, std::string text, bool enabled) override {
    return add_action(MenuEntryKind::Item, std::move(id), text, enabled, false);
  }
  std::expected<MenuHandle, std::string> create_check_item(std::string id, std::string text, bool enabled,
                                                           bool checked) override {
    return add_action(MenuEntryKind::CheckItem, std::move(id), text, enabled, checked);
  }
  std::expected<MenuHandle, std::string> create_separator() override {
    auto* action = new QAction();
    action->setSeparator(true);
    return remember({MenuEntryKind::Separator, {}, action, nullptr});
  }
  std::expected<MenuHandle, std::string> create_submenu(std::string text, bool enabled,
                                                        std::span<const MenuHandle> entries) override {
    auto* menu = new QMenu(text_of(text));
    menu->setEnabled(enabled);
    if (auto filled = fill(menu, entries); !filled) {
      delete menu;
      return std::unexpected(filled.error());
    }
    return remember({MenuEntryKind::Submenu, {}, nullptr, menu});
  }
  std::expected<MenuHandle, std::string> create_menu(std::span<const MenuHandle> entries) override {
    auto* menu = new QMenu();
    if (auto filled = fill(menu, entries); !filled) {
      delete menu;
      return std::unexpected(filled.error());
    }
    const MenuHandle handle = remember({MenuEntryKind::Submenu, {}, nullptr, menu});
    menus_.insert(handle);
    return handle;
  }

  std::expected<void, std::string> create_icon(TrayIconSpec spec) override {
    if (spec.id.empty()) return std::unexpected(std::string("a tray icon needs an id"));
    if (icons_.contains(spec.id)) return std::unexpected("a tray icon with the id `" + spec.id + "` already exists");
    if (!available()) return std::unexpected(std::string("the desktop has no notification area (system tray)"));
    QMenu* menu = nullptr;
    if (spec.menu) {
      auto it = entries_.find(spec.menu);
      if (it == entries_.end() || !menus_.contains(spec.menu) || !it->second.menu) {
        return std::unexpected(std::string("unknown menu"));
      }
      menu = it->second.menu;
    }
    auto* tray = new QSystemTrayIcon();
    if (spec.image.width > 0 && spec.image.height > 0 &&
        spec.image.rgba.size() == static_cast<std::size_t>(spec.image.width) * spec.image.height * 4) {
      QImage image(spec.image.rgba.data(), spec.image.width, spec.image.height, spec.image.width * 4,
                   QImage::Format_RGBA8888);
      tray->setIcon(QIcon(QPixmap::fromImage(image.copy())));
    }
    tray->setToolTip(text_of(spec.tooltip));
    if (menu) tray->setContextMenu(menu);
    auto listener = spec.on_icon_event;
    QObject::connect(tray, &QSystemTrayIcon::activated, tray, [listener, menu, left = spec.menu_on_left_click, tray](
                                                                  QSystemTrayIcon::ActivationReason reason) {
      TrayIconEvent event;
      switch (reason) {
        case QSystemTrayIcon::Trigger:
          event = {TrayIconEventKind::Click, TrayButton::Left, TrayButtonState::Up};
          if (left && menu) menu->popup(tray->geometry().center());
          break;
        case QSystemTrayIcon::Context:
          event = {TrayIconEventKind::Click, TrayButton::Right, TrayButtonState::Up};
          break;
        case QSystemTrayIcon::MiddleClick:
          event = {TrayIconEventKind::Click, TrayButton::Middle, TrayButtonState::Up};
          break;
        case QSystemTrayIcon::DoubleClick:
          event = {TrayIconEventKind::DoubleClick, TrayButton::Left, TrayButtonState::Up};
          break;
        default:
          return;
      }
      if (listener) listener(event);
    });
    tray->show();
    icons_[spec.id] = {tray, spec.menu, spec.menu_on_left_click};
    return {};
  }

  void watch_for_host(std::function<void()> appeared) override {
    host_watch_ = std::make_unique<HostWatch>(std::move(appeared));
  }

  void set_menu_listener(std::function<void(const std::string& id)> listener) override {
    *menu_listener_ = std::move(listener);
  }

  std::expected<void, std::string> set_text(MenuHandle handle, std::string text) override {
    auto* entry = find(handle);
    if (!entry) return std::unexpected(std::string("unknown menu entry"));
    if (entry->action) entry->action->setText(text_of(text));
    if (entry->menu) entry->menu->setTitle(text_of(text));
    return {};
  }
  std::expected<void, std::string> set_enabled(MenuHandle handle, bool enabled) override {
    auto* entry = find(handle);
    if (!entry) return std::unexpected(std::string("unknown menu entry"));
    if (entry->action) entry->action->setEnabled(enabled);
    if (entry->menu) entry->menu->setEnabled(enabled);
    return {};
  }
  std::expected<void, std::string> set_checked(MenuHandle handle, bool checked) override {
    auto* entry = find(handle);
    if (!entry || entry->kind != MenuEntryKind::CheckItem) return std::unexpected(std::string("not a check item"));
    entry->action->setChecked(checked);
    return {};
  }
  std::expected<void, std::string> set_submenu_entries(MenuHandle handle, std::span<const MenuHandle> entries) override {
    auto* entry = find(handle);
    if (!entry || !entry->menu) return std::unexpected(std::string("not a submenu"));
    QMenu* menu = entry->menu;
    // Checked before anything changes, so that a refused call leaves the submenu as it was.
    for (MenuHandle h : entries) {
      auto* e = find(h);
      if (!e || menus_.contains(h)) return std::unexpected(std::string("unknown menu entry"));
      if (e->menu == menu) return std::unexpected(std::string("a submenu cannot hold itself"));
    }
    const std::set<MenuHandle> kept(entries.begin(), entries.end());
    std::vector<MenuHandle> dropped;
    for (QAction* action : menu->actions()) {
      menu->removeAction(action);
      if (auto h = handle_of(action); h && !kept.contains(*h)) dropped.push_back(*h);
    }
    // Entries the submenu no longer holds are ours alone: without this each rebuild (the device
    // lists) would keep its old actions for the life of the process.
    for (MenuHandle h : dropped) release(h);
    return fill(menu, entries);
  }
  std::expected<void, std::string> set_tooltip(std::string_view icon_id, std::string tooltip) override {
    auto it = icons_.find(std::string(icon_id));
    if (it == icons_.end()) return std::unexpected("no tray icon with the id `" + std::string(icon_id) + "`");
    it->second.tray->setToolTip(text_of(tooltip));
    return {};
  }

  std::optional<TrayIconState> icon(std::string_view icon_id) const override {
    auto it = icons_.find(std::string(icon_id));
    if (it == icons_.end()) return std::nullopt;
    TrayIconState state;
    state.id = it->first;
    state.tooltip = it->second.tray->toolTip().toStdString();
    state.visible = it->second.tray->isVisible();
    state.menu_on_left_click = it->second.menu_on_left_click;
    if (auto* menu = it->second.tray->contextMenu()) state.menu = describe(menu);
    return state;
  }

  bool activate(std::string_view icon_id, std::string_view item_id) override {
    auto it = icons_.find(std::string(icon_id));
    if (it == icons_.end() || !it->second.tray->contextMenu()) return false;
    QAction* action = find_action(it->second.tray->contextMenu(), item_id);
    if (!action || !action->isEnabled()) return false;
    action->trigger();
    return true;
  }

 private:
  struct Icon {
    QSystemTrayIcon* tray = nullptr;
    MenuHandle menu = 0;
    bool menu_on_left_click = true;
  };

  std::expected<MenuHandle, std::string> add_action(MenuEntryKind kind, std::string id, const std::string& text,
                                                    bool enabled, bool checked) {
    auto* action = new QAction(text_of(text));
    action->setEnabled(enabled);
    if (kind == MenuEntryKind::CheckItem) {
      action->setCheckable(true);
      action->setChecked(checked);
    }
    action->setData(text_of(id));
    // Qt flips a check entry as it is chosen; its mark is the state the page sends back, so a
    // choice the page ignores (mute while deafened, the device already picked) leaves it as it was.
    QObject::connect(action, &QAction::triggered, action, [listener = menu_listener_, id, action] {
      if (action->isCheckable()) action->setChecked(!action->isChecked());
      if (*listener) (*listener)(id);
    });
    return remember({kind, std::move(id), action, nullptr});
  }

  MenuHandle remember(Entry entry) {
    const MenuHandle handle = next_++;
    entries_[handle] = std::move(entry);
    return handle;
  }

  Entry* find(MenuHandle handle) {
    auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : &it->second;
  }

  std::optional<MenuHandle> handle_of(QAction* action) const {
    for (const auto& [handle, entry] : entries_) {
      if (entry.action == action || (entry.menu && entry.menu->menuAction() == action)) return handle;
    }
    return std::nullopt;
  }

  // Forgets an entry and whatever it holds; deleted later, as a menu may be on screen.
  void release(MenuHandle handle) {
    auto it = entries_.find(handle);
    if (it == entries_.end()) return;
    Entry entry = std::move(it->second);
    entries_.erase(it);
    if (entry.menu) {
      std::vector<MenuHandle> held;
      for (QAction* action : entry.menu->actions()) {
        if (auto h = handle_of(action)) held.push_back(*h);
      }
      for (MenuHandle h : held) {
        if (auto* child = find(h); child && child->menu) child->menu->setParent(nullptr);
        release(h);
      }
      entry.menu->deleteLater();
    }
    if (entry.action) entry.action->deleteLater();
  }

  std::expected<void, std::string> fill(QMenu* menu, std::span<const MenuHandle> handles) {
    for (MenuHandle handle : handles) {
      auto* entry = find(handle);
      if (!entry || menus_.contains(handle)) return std::unexpected(std::string("unknown menu entry"));
      if (entry->action) {
        menu->addAction(entry->action);
      } else if (entry->menu) {
        if (entry->menu == menu) return std::unexpected(std::string("a submenu cannot hold itself"));
        menu->addMenu(entry->menu);
        entry->menu->setParent(menu, entry->menu->windowFlags());
      }
    }
    return {};
  }

  static QAction* find_action(QMenu* menu, std::string_view id) {
    for (QAction* action : menu->actions()) {
      if (auto* sub = action->menu()) {
        if (auto* found = find_action(sub, id)) return found;
        continue;
      }
      if (!action->isSeparator() && action->data().toString().toStdString() == id) return action;
    }
    return nullptr;
  }

  static std::vector<MenuEntryState> describe(QMenu* menu) {
    std::vector<MenuEntryState> out;
    for (QAction* action : menu->actions()) {
      MenuEntryState state;
      if (auto* sub = action->menu()) {
        state.kind = MenuEntryKind::Submenu;
        state.text = sub->title().toStdString();
        state.enabled = sub->isEnabled();
        state.children = describe(sub);
      } else if (action->isSeparator()) {
        state.kind = MenuEntryKind::Separator;
      } else {
        state.kind = action->isCheckable() ? MenuEntryKind::CheckItem : MenuEntryKind::Item;
        state.id = action->data().toString().toStdString();
        state.text = action->text().toStdString();
        state.enabled = action->isEnabled();
        state.checked = action->isChecked();
      }
      out.push_back(std::move(state));
    }
    return out;
  }

  std::unique_ptr<HostWatch> host_watch_;
  std::map<MenuHandle, Entry> entries_;
  std::set<MenuHandle> menus_;
  std::map<std::string, Icon, std::less<>> icons_;
  std::shared_ptr<std::function<void(const std::string&)>> menu_listener_ =
      std::make_shared<std::function<void(const std::string&)>>();
  MenuHandle next_ = 1;
};

}  // namespace

std::unique_ptr<Tray> make_system_tray() { return std::make_unique<QtTray>(); }

}  // namespace tuvimo::platform
