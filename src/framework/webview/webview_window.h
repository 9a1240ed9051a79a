#pragma once
// A top-level window holding one webview of our profile.

#include <QPointer>
#include <QList>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include <functional>

#include "framework/application.h"

class QWebChannel;
class QWebEngineProfile;

namespace tuvimo::framework {

class IpcBridge;
class IpcEndpoint;

// Keeps the main frame on our own origin.
class GuardedPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  using NewWindowHandler = std::function<void(const std::string& url)>;
  GuardedPage(QWebEngineProfile* profile, QObject* parent, NewWindowHandler new_window);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& value, QString* result) override;

 private:
  NewWindowHandler new_window_;
};

class WebviewWindow final : public QWidget, public Window {
  Q_OBJECT
 public:
  using CloseHandler = std::function<void(WebviewWindow&, WindowEvent&)>;
  using EventSink = std::function<void(WebviewWindow&, WindowEventKind)>;

  WebviewWindow(const WindowConfig& config, QWebEngineProfile* profile, IpcBridge* bridge,
                const std::vector<std::pair<std::string, std::string>>& page_scripts,
                GuardedPage::NewWindowHandler new_window);
  ~WebviewWindow() override;

  void set_event_sink(EventSink sink) { sink_ = std::move(sink); }
  void set_close_handler(CloseHandler handler) { close_handler_ = std::move(handler); }
  QWebEnginePage* page() const { return page_; }
  // The spare window: its page has loaded and waits to be handed a window.
  bool waiting_as_spare() const;
  // The spare becomes the window the configuration describes (its label, title, flags, size and
  // place); its page is told its new label. Before the window is first shown.
  void become(const WindowConfig& config);

  // Window
  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void activate(const std::string& activation_token) override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  bool is_visible() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_fullscreen() const override;
  bool is_focused() const override;
  double scale_factor() const override;
  Position outer_position() const override;
  Position inner_position() const override;
  Size outer_size() const override;
  Size inner_size() const override;
  void set_position(Position logical) override;
  void set_size(Size logical) override;
  void set_title(const std::string& title) override;
  void set_always_on_top(bool on) override;
  void set_min_size(std::optional<Size> logical) override;
  std::string title() const override;
  void request_attention() override;
  void start_dragging() override;
  void close() override;
  void destroy() override;
  std::string url() const override;
  void navigate(const std::string& url) override;
  std::optional<std::uint64_t> native_handle() const override;
  std::optional<std::int64_t> renderer_pid() const override;
  void forget_page_scripts() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::string label_;
  QWebEngineView* view_ = nullptr;
  GuardedPage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  IpcEndpoint* endpoint_ = nullptr;
  EventSink sink_;
  CloseHandler close_handler_;
  bool destroying_ = false;
  bool resizable_ = true;
  bool skip_taskbar_ = false;
  // A renderer that died is replaced once; a second death within a minute shows the stopped page.
  void on_renderer_gone(int status, int exit_code);
  std::string page_address_;
  std::int64_t last_renderer_death_ms_ = -1;
  // A page of our own origin that finished loading without its bridge is given it again.
  void check_bridge();
  int bridge_repairs_ = 0;
  QList<QWebEngineScript> scripts_;
  // An element of the page in full screen fills the screen; leaving it restores what was before.
  void on_fullscreen_request(bool on);
  void apply_geometry(const WindowConfig& config);
  bool maximized_before_fullscreen_ = false;
};

// The page URL of a window's configured address: pages of the embedded assets by path.
QUrl page_url(const std::string& configured);

// The shell's own page for a window whose renderer kept dying; its button loads `page` again.
QUrl stopped_page_url(const QUrl& page);

}  // namespace tuvimo::framework
