// Toasts on the freedesktop notification server: the toast document is read for its texts,
// buttons and reply box, shown with Notify, and the server's signals (ActionInvoked,
// NotificationReplied, ActivationToken, NotificationClosed) for our own ids become the toast's
// activation and dismissal.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop_notifications.h"
#include "platform/linux/notification_signal_queue.h"
#include "platform/toasts.h"

namespace tuvimo::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The page gives a toast 4 s before it shows a notice of its own: a show answers well within that,
// the capabilities' first read and the Notify together.
constexpr std::chrono::milliseconds kShowBudget{3000};
constexpr std::chrono::milliseconds kCapabilitiesTimeout{1500};
constexpr std::chrono::milliseconds kLeastNotifyWait{500};
// How long a Notify the show gave up on may still come back (and is then withdrawn).
constexpr int kLateNotifyTimeoutMs = 25000;

// A Notify under way: its answer, or that the show stopped waiting for it.
struct NotifyOutcome {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool abandoned = false;
  std::optional<uint> id;
  QString error;
};

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string stdtext(const QString& s) { return s.toUtf8().toStdString(); }

struct ToastButton {
  QString content;
  QString arguments;
};

// What the notification server can show of a toast document.
struct ParsedDocument final : ToastDocument {
  std::vector<QString> texts;
  bool launch = false;
  bool incoming_call = false;
  bool silent = false;
  std::optional<QString> reply_placeholder;
  QString reply_label;
  std::vector<ToastButton> buttons;  // every button but the reply box's send button
};

std::expected<std::shared_ptr<ParsedDocument>, std::string> parse(const std::string& xml) {
  auto doc = std::make_shared<ParsedDocument>();
  QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    const auto name = reader.name();
    const auto attributes = reader.attributes();
    if (name == QLatin1String("toast")) {
      doc->launch = attributes.hasAttribute(QStringLiteral("launch"));
      doc->incoming_call = attributes.value(QStringLiteral("scenario")) == QLatin1String("incomingCall");
    } else if (name == QLatin1String("text")) {
      doc->texts.push_back(reader.readElementText(QXmlStreamReader::IncludeChildElements));
    } else if (name == QLatin1String("input")) {
      doc->reply_placeholder = attributes.value(QStringLiteral("placeHolderContent")).toString();
    } else if (name == QLatin1String("action")) {
      ToastButton button{attributes.value(QStringLiteral("content")).toString(),
                         attributes.value(QStringLiteral("arguments")).toString()};
      if (attributes.hasAttribute(QStringLiteral("hint-inputId"))) doc->reply_label = button.content;
      else doc->buttons.push_back(std::move(button));
    } else if (name == QLatin1String("audio")) {
      doc->silent = attributes.value(QStringLiteral("silent")) == QLatin1String("true");
    }
  }
  if (reader.hasError()) return std::unexpected(stdtext(reader.errorString()));
  return doc;
}

class LinuxToast;

// The server's signals, heard on the thread that made the toasts (the main thread's loop).
class SignalReceiver final : public QObject {
  Q_OBJECT
 public:
  std::mutex mutex;
  std::map<uint, std::weak_ptr<LinuxToast>> shown;  // by the server's id
  NotificationSignalQueue queue;                           // signals that came before their id was recorded

  // Hands on the signals for `id` that waited for its Notify to be recorded.
  void deliver_ready(uint id) { deliver(id, std::nullopt); }

 public Q_SLOTS:
  void action_invoked(uint id, const QString& key) { deliver(id, make_signal(NotificationSignal::Kind::action, id, key)); }
  void notification_replied(uint id, const QString& text) {
    deliver(id, make_signal(NotificationSignal::Kind::reply, id, text));
  }
  void activation_token(uint id, const QString& token) {
    deliver(id, make_signal(NotificationSignal::Kind::token, id, token));
  }
  void notification_closed(uint id, uint) { deliver(id, make_signal(NotificationSignal::Kind::closed, id, QString())); }

 private:
  static NotificationSignal make_signal(NotificationSignal::Kind kind, uint id, const QString& text) {
    return NotificationSignal{kind, id, stdtext(text)};
  }
  void deliver(uint id, std::optional<NotificationSignal> signal);
};

class LinuxToast final : public Toast {
 public:
  LinuxToast(std::shared_ptr<const ParsedDocument> document, std::string tag, ToastHandlers handlers)
      : document(std::move(document)), tag(std::move(tag)), handlers(std::move(handlers)) {}
  std::shared_ptr<const ParsedDocument> document;
  std::string tag;
  ToastHandlers handlers;
  std::mutex mutex;
  std::optional<uint> id;    // once shown
  std::string token;         // the latest activation token
  bool offers_reply = false;  // shown with the server's reply box
};

void handle_signal(const std::shared_ptr<LinuxToast>& toast, const NotificationSignal& signal) {
  switch (signal.kind) {
    case NotificationSignal::Kind::token: {
      std::lock_guard lock(toast->mutex);
      toast->token = signal.text;
      return;
    }
    case NotificationSignal::Kind::action: {
      ToastActivation activation;
      // The body click; the reply button without its text (the text comes as NotificationReplied).
      activation.arguments = signal.text == "default"        ? std::string("open")
                             : signal.text == "inline-reply" ? std::string("reply")
                                                             : signal.text;
      {
        std::lock_guard lock(toast->mutex);
        activation.activation_token = std::move(toast->token);
        toast->token.clear();
      }
      toast->handlers.activated(toast, std::move(activation));
      return;
    }
    case NotificationSignal::Kind::reply: {
      {
        // A reply to a toast that had no reply box is no reply of ours.
        std::lock_guard lock(toast->mutex);
        if (!toast->offers_reply) return;
      }
      ToastActivation activation;
      activation.arguments = "reply";
      activation.reply = signal.text;
      toast->handlers.activated(toast, std::move(activation));
      return;
    }
    case NotificationSignal::Kind::closed:
      toast->handlers.dismissed(toast);
      return;
  }
}

void SignalReceiver::deliver(uint id, std::optional<NotificationSignal> signal) {
  std::shared_ptr<LinuxToast> toast;
  std::vector<NotificationSignal> batch;
  {
    std::lock_guard lock(mutex);
    auto it = shown.find(id);
    if (it == shown.end()) {
      if (signal) queue.wait(std::move(*signal));
      return;
    }
    toast = it->second.lock();
    batch = queue.take(id, std::move(signal));
    for (const auto& s : batch) {
      if (s.kind == NotificationSignal::Kind::closed) {
        shown.erase(it);
        break;
      }
    }
  }
  if (!toast) return;
  for (const auto& s : batch) {
    handle_signal(toast, s);
    if (s.kind == NotificationSignal::Kind::closed) break;  // nothing follows a closed notification
  }
}

class DbusToasts;

class DbusNotifier final : public ToastNotifier {
 public:
  explicit DbusNotifier(std::shared_ptr<DbusToasts> owner) : owner_(std::move(owner)) {}
  std::expected<void, std::string> show(const std::shared_ptr<Toast>& toast) override;
  std::expected<void, std::string> hide(const std::shared_ptr<Toast>& toast) override;

 private:
  std::shared_ptr<DbusToasts> owner_;
};

class DbusToasts final : public Toasts, public std::enable_shared_from_this<DbusToasts> {
 public:
  DbusToasts(std::string app_name, std::string desktop_entry)
      : app_name_(qtext(app_name)), desktop_entry_(qtext(desktop_entry)) {}

  std::expected<std::shared_ptr<ToastDocument>, std::string> load_xml(const std::string& xml) override {
    auto doc = parse(xml);
    if (!doc) return std::unexpected(std::move(doc.error()));
    return std::shared_ptr<ToastDocument>(std::move(*doc));
  }

  std::expected<std::shared_ptr<Toast>, std::string> create_toast(const ToastDocument& document, const std::string& tag,
                                                                  ToastHandlers handlers) override {
    auto copy = std::make_shared<ParsedDocument>(static_cast<const ParsedDocument&>(document));
    return std::make_shared<LinuxToast>(std::move(copy), tag, std::move(handlers));
  }

  std::expected<std::shared_ptr<ToastNotifier>, std::string> create_notifier(const std::string&) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::unexpected(stdtext(bus.lastError().message()));
    if (auto listening = listen(bus); !listening) return std::unexpected(std::move(listening.error()));
    return std::make_shared<DbusNotifier>(shared_from_this());
  }

  std::expected<void, std::string> show(const std::shared_ptr<LinuxToast>& shown) {
    LinuxToast& toast = *shown;
    const auto deadline = std::chrono::steady_clock::now() + kShowBudget;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::unexpected(stdtext(bus.lastError().message()));
    const QStringList capabilities = server_capabilities(bus);
    const ParsedDocument& doc = *toast.document;
    const QString summary = doc.texts.empty() ? QString() : doc.texts[0];
    QString body = doc.texts.size() > 1 ? doc.texts[1] : QString();
    if (capabilities.contains(QStringLiteral("body-markup"))) body = qtext(escape_body_markup(stdtext(body)));
    QStringList actions;
    QVariantMap hints;
    if (doc.launch) actions << QStringLiteral("default") << QString();
    const bool offers_reply = doc.reply_placeholder && capabilities.contains(QStringLiteral("inline-reply"));
    if (offers_reply) {
      actions << QStringLiteral("inline-reply") << doc.reply_label;
      hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), *doc.reply_placeholder);
      hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), doc.reply_label);
    }
    for (const auto& button : doc.buttons) actions << button.arguments << button.content;
    if (doc.incoming_call) {
      hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
      hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
    }
    if (doc.silent) hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("desktop-entry"), desktop_entry_);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << app_name_ << uint(0) << QString() << summary << body << actions << hints
         << int(doc.incoming_call ? 0 : -1);
    {
      std::lock_guard lock(receiver_.mutex);
      receiver_.queue.begin_show();
    }
    const auto answer = notify_by(call, deadline);
    if (!answer) {
      std::lock_guard lock(receiver_.mutex);
      receiver_.queue.end_show(std::nullopt);
      return std::unexpected(answer.error());
    }
    const uint id = *answer;
    {
      std::lock_guard toast_lock(toast.mutex);
      toast.id = id;
      toast.offers_reply = offers_reply;
    }
    std::lock_guard lock(receiver_.mutex);
    receiver_.shown[id] = shown;
    if (receiver_.queue.end_show(id)) {
      // A click that came before the id was recorded: handed on from the main thread's loop.
      QMetaObject::invokeMethod(&receiver_, [receiver = &receiver_, id] { receiver->deliver_ready(id); },
                                Qt::QueuedConnection);
    }
    return {};
  }

  std::expected<void, std::string> hide(LinuxToast& toast) {
    std::optional<uint> id;
    {
      std::lock_guard lock(toast.mutex);
      id = toast.id;
    }
    if (!id) return {};
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << *id;
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) return std::unexpected(stdtext(reply.errorMessage()));
    return {};
  }

 private:
  // The server's capabilities, asked once; a server that does not answer offers nothing more
  // than plain text (and is taken to read markup, as the notification service does). That answer
  // is kept too, so a slow server costs the wait once, not on every toast.
  QStringList server_capabilities(QDBusConnection& bus) {
    std::lock_guard lock(mutex_);
    if (capabilities_) return *capabilities_;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, static_cast<int>(kCapabilitiesTimeout.count()));
    capabilities_ = reply.isValid() ? reply.value() : QStringList{QStringLiteral("body-markup")};
    return *capabilities_;
  }

  // Notify, waited for until `deadline`. A toast the show gave up on is withdrawn when the server
  // answers after all, since the page has shown its own notice by then. The answer is heard on the
  // receiver's thread (the main thread's loop); a show on that thread itself waits in place.
  std::expected<uint, std::string> notify_by(const QDBusMessage& call, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto wait = std::max(kLeastNotifyWait, duration_cast<milliseconds>(deadline - steady_clock::now()));
    if (QThread::currentThread() == receiver_.thread()) {
      QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, static_cast<int>(wait.count()));
      if (reply.type() == QDBusMessage::ErrorMessage) return std::unexpected(stdtext(reply.errorMessage()));
      return reply.arguments().isEmpty() ? 0u : reply.arguments().front().toUInt();
    }
    auto outcome = std::make_shared<NotifyOutcome>();
    QMetaObject::invokeMethod(
        &receiver_,
        [call, outcome] {
          auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kLateNotifyTimeoutMs));
          QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, outcome] {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            std::lock_guard lock(outcome->mutex);
            outcome->done = true;
            if (reply.isError()) outcome->error = reply.error().message();
            else outcome->id = reply.value();
            if (outcome->abandoned && outcome->id) {
              QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
              close << *outcome->id;
              QDBusConnection::sessionBus().send(close);
            }
            outcome->answered.notify_all();
          });
        },
        Qt::QueuedConnection);
    std::unique_lock lock(outcome->mutex);
    if (!outcome->answered.wait_for(lock, wait, [&] { return outcome->done; })) {
      outcome->abandoned = true;
      return std::unexpected("the notification server did not answer in time");
    }
    if (!outcome->id) return std::unexpected(stdtext(outcome->error));
    return *outcome->id;
  }

  std::expected<void, std::string> listen(QDBusConnection& bus) {
    std::lock_guard lock(mutex_);
    if (listening_) return {};
    const struct {
      const char* name;
      const char* slot;
    } wanted[] = {
        {"ActionInvoked", SLOT(action_invoked(uint, QString))},
        {"NotificationReplied", SLOT(notification_replied(uint, QString))},
        {"ActivationToken", SLOT(activation_token(uint, QString))},
        {"NotificationClosed", SLOT(notification_closed(uint, uint))},
    };
    for (const auto& s : wanted) {
      if (!bus.connect(kService, kPath, kInterface, QString::fromLatin1(s.name), &receiver_, s.slot)) {
        return std::unexpected(stdtext(bus.lastError().message()));
      }
    }
    listening_ = true;
    return {};
  }

  QString app_name_;
  QString desktop_entry_;
  std::mutex mutex_;
  std::optional<QStringList> capabilities_;
  bool listening_ = false;
  SignalReceiver receiver_;
};

std::expected<void, std::string> DbusNotifier::show(const std::shared_ptr<Toast>& toast) {
  return owner_->show(std::static_pointer_cast<LinuxToast>(toast));
}

std::expected<void, std::string> DbusNotifier::hide(const std::shared_ptr<Toast>& toast) {
  return owner_->hide(static_cast<LinuxToast&>(*toast));
}

}  // namespace

std::shared_ptr<Toasts> make_system_toasts(std::string app_name, std::string desktop_entry) {
  return std::make_shared<DbusToasts>(std::move(app_name), std::move(desktop_entry));
}

}  // namespace tuvimo::platform

#include "toasts_linux.moc"
