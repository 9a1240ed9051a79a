// Now-playing sessions from MPRIS players on the session bus. Every call is bounded (about 1 s);
// a player that misses one is dropped for the rest of the worker's run, so a hung player cannot
// hold the worker.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/media_session.h"

namespace tuvimo::platform {
namespace {

constexpr int kCallTimeoutMs = 1000;
constexpr std::uint32_t kFailed = 0x80004005;
constexpr const char* kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

MediaError error_of(const QDBusError& error) {
  return {kFailed, (error.name() + QStringLiteral(": ") + error.message()).toStdString()};
}

// A variant as the bus delivered it: structured values arrive as QDBusArgument.
QVariantMap as_map(const QVariant& value) {
  if (value.userType() == qMetaTypeId<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  return value.toMap();
}

std::optional<std::string> as_text(const QVariant& value) {
  if (value.userType() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

// A string list joined with ", " (a plain string is taken as it stands).
std::optional<std::string> as_names(const QVariant& value) {
  QStringList names;
  if (value.userType() == qMetaTypeId<QDBusArgument>()) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QStringLiteral("as")) return std::nullopt;
    names = qdbus_cast<QStringList>(argument);
  } else if (value.userType() == QMetaType::QStringList) {
    names = value.toStringList();
  } else if (value.userType() == QMetaType::QString) {
    names = QStringList{value.toString()};
  } else {
    return std::nullopt;
  }
  return names.join(QStringLiteral(", ")).toStdString();
}

std::optional<std::int64_t> as_microseconds(const QVariant& value) {
  switch (value.userType()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Double: return value.toLongLong();
    default: return std::nullopt;
  }
}

class FileThumbnail final : public MediaThumbnail {
 public:
  explicit FileThumbnail(QString path) : file_(std::move(path)) {}
  std::optional<std::uint64_t> size() override {
    if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly)) return std::nullopt;
    return static_cast<std::uint64_t>(file_.size());
  }
  std::optional<std::vector<std::uint8_t>> read(std::uint64_t size) override {
    if (!file_.isOpen()) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    const qint64 n = file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<qint64>(size));
    if (n < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  QFile file_;
};

// The players that missed a call in this run.
struct DroppedPlayers {
  std::mutex mutex;
  std::set<QString> names;
  bool contains(const QString& name) {
    std::lock_guard lock(mutex);
    return names.contains(name);
  }
  void add(const QString& name) {
    std::lock_guard lock(mutex);
    names.insert(name);
  }
  void clear() {
    std::lock_guard lock(mutex);
    names.clear();
  }
};

class MprisSession final : public MediaSession {
 public:
  MprisSession(QDBusConnection bus, QString name, std::shared_ptr<DroppedPlayers> dropped)
      : bus_(std::move(bus)), name_(std::move(name)), dropped_(std::move(dropped)) {}

  std::expected<std::string, MediaError> source_app_id() override {
    auto root = properties(kRootInterface, root_);
    if (!root) return std::unexpected(root.error());
    std::string entry = as_text(root->value(QStringLiteral("DesktopEntry"))).value_or("");
    if (entry.empty()) entry = name_.mid(static_cast<int>(std::strlen(kPlayerPrefix))).toStdString();
    return entry + "!" + as_text(root->value(QStringLiteral("Identity"))).value_or("");
  }

  std::expected<int, MediaError> playback_status() override {
    auto player = properties(kPlayerInterface, player_);
    if (!player) return std::unexpected(player.error());
    const std::string status = as_text(player->value(QStringLiteral("PlaybackStatus"))).value_or("");
    return status == "Playing" ? 4 : status == "Paused" ? 5 : status == "Stopped" ? 3 : 0;
  }

  std::expected<MediaTimeline, MediaError> timeline() override {
    auto player = properties(kPlayerInterface, player_);
    if (!player) return std::unexpected(player.error());
    MediaTimeline timeline;
    const QVariantMap metadata = as_map(player->value(QStringLiteral("Metadata")));
    if (auto length = as_microseconds(metadata.value(QStringLiteral("mpris:length"))); length && *length >= 0) {
      timeline.start = 0;
      timeline.end = *length * 10;
    }
    // The position is read at the call: players do not announce its changes.
    if (auto position = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                             {QString::fromLatin1(kPlayerInterface), QStringLiteral("Position")});
        position && !position->isEmpty()) {
      QVariant value = position->front();
      if (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
      if (auto us = as_microseconds(value)) timeline.position = *us * 10;
    }
    return timeline;
  }

  std::optional<MediaProperties> media_properties() override {
    auto player = properties(kPlayerInterface, player_);
    if (!player) return std::nullopt;
    const QVariantMap metadata = as_map(player->value(QStringLiteral("Metadata")));
    MediaProperties out;
    auto set = [](std::expected<std::string, MediaError>& field, std::optional<std::string> value) {
      if (value) field = std::move(*value);
    };
    set(out.title, as_text(metadata.value(QStringLiteral("xesam:title"))));
    set(out.artist, as_names(metadata.value(QStringLiteral("xesam:artist"))));
    set(out.album_artist, as_names(metadata.value(QStringLiteral("xesam:albumArtist"))));
    if (auto art = as_text(metadata.value(QStringLiteral("mpris:artUrl")))) {
      const QUrl url(QString::fromStdString(*art));
      if (url.isLocalFile()) out.thumbnail = std::make_shared<FileThumbnail>(url.toLocalFile());
    }
    return out;
  }

 private:
  using Cached = std::optional<std::expected<QVariantMap, MediaError>>;

  std::expected<QVariantMap, MediaError> properties(const char* interface, Cached& cache) {
    if (!cache) {
      auto reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                        {QString::fromLatin1(interface)});
      if (!reply) {
        cache = std::unexpected(reply.error());
      } else if (reply->isEmpty()) {
        cache = std::unexpected(MediaError{kFailed, "empty reply"});
      } else {
        cache = as_map(reply->front());
      }
    }
    return *cache;
  }

  std::expected<QVariantList, MediaError> call(const QString& interface, const QString& method,
                                               const QVariantList& arguments) {
    if (dropped_->contains(name_)) return std::unexpected(MediaError{kFailed, "the player did not answer"});
    QDBusMessage message = QDBusMessage::createMethodCall(name_, QStringLiteral("/org/mpris/MediaPlayer2"), interface,
                                                          method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus_.call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return reply.arguments();
    const QDBusError error(reply);
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
        error.type() == QDBusError::TimedOut || error.type() == QDBusError::Disconnected) {
      dropped_->add(name_);
    }
    return std::unexpected(error_of(error));
  }

  QDBusConnection bus_;
  QString name_;
  std::shared_ptr<DroppedPlayers> dropped_;
  Cached root_;
  Cached player_;
};

class MprisManager final : public MediaSessionManager {
 public:
  explicit MprisManager(QDBusConnection bus) : bus_(std::move(bus)) {}

  void begin_run() override { dropped_->clear(); }

  std::expected<std::shared_ptr<MediaSession>, MediaError> current_session() override { return nullptr; }

  std::expected<std::vector<std::shared_ptr<MediaSession>>, MediaError> sessions() override {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      return std::unexpected(error_of(QDBusError(reply)));
    }
    std::vector<std::shared_ptr<MediaSession>> out;
    for (const QString& name : reply.arguments().front().toStringList()) {
      if (!name.startsWith(QLatin1String(kPlayerPrefix)) || dropped_->contains(name) || is_own_player(name)) continue;
      out.push_back(std::make_shared<MprisSession>(bus_, name, dropped_));
    }
    return out;
  }

 private:
  // The web view's own media player (a voice message, a video) is what the user is doing here,
  // not music they listen to elsewhere: players owned by this process are left out.
  bool is_own_player(const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("GetConnectionUnixProcessID"));
    call.setArguments({name});
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().front().toUInt() == static_cast<unsigned>(::getpid());
  }

  QDBusConnection bus_;
  std::shared_ptr<DroppedPlayers> dropped_ = std::make_shared<DroppedPlayers>();
};

// The bus connection is made at once; the request is complete when it returns.
class ConnectedRequest final : public ManagerRequest {
 public:
  explicit ConnectedRequest(std::shared_ptr<MediaSessionManager> manager) : manager_(std::move(manager)) {}
  std::expected<void, MediaError> on_completed(std::function<void()> done) override {
    done();
    return {};
  }
  std::optional<int> status() override { return 1; }
  std::expected<std::shared_ptr<MediaSessionManager>, MediaError> results() override { return manager_; }

 private:
  std::shared_ptr<MediaSessionManager> manager_;
};

class MprisSessions final : public MediaSessions {
 public:
  std::expected<void, MediaError> init_thread() override { return {}; }

  std::expected<std::unique_ptr<ManagerRequest>, MediaError> request_manager() override {
    // A private connection of our own, so a failed attempt can be dropped and made again.
    const QString name = QStringLiteral("tuvimo-mpris-%1").arg(++attempt_);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected()) {
      MediaError error = error_of(bus.lastError());
      if (bus.lastError().message().isEmpty()) error.message = "the session bus cannot be reached";
      QDBusConnection::disconnectFromBus(name);
      return std::unexpected(std::move(error));
    }
    return std::make_unique<ConnectedRequest>(std::make_shared<MprisManager>(bus));
  }

 private:
  std::atomic<int> attempt_{0};
};

}  // namespace

std::unique_ptr<MediaSessions> make_system_media_sessions() { return std::make_unique<MprisSessions>(); }

}  // namespace tuvimo::platform
