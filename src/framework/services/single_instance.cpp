#include "framework/services/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>


namespace tuvimo::framework::services {
namespace {

constexpr int kHandOverBacklog = 512;

std::vector<std::function<void(Application&, const std::vector<std::string>&)>>& second_start_steps() {
  static std::vector<std::function<void(Application&, const std::vector<std::string>&)>> steps;
  return steps;
}

void log_line(const std::string& text) {
  std::fprintf(stderr, "[SingleInstance] %s\n", text.c_str());
  std::fflush(stderr);
}

bool private_folder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

// The user's runtime folder: $XDG_RUNTIME_DIR when it is ours and private, else a private folder
// of our own under /tmp.
std::expected<std::string, std::string> runtime_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && private_folder(runtime)) {
    return std::string(runtime);
  }
  const std::string own = "/tmp/tuvimo-" + std::to_string(::getuid());
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create " + own + ": " + std::strerror(errno));
  }
  if (!private_folder(own)) return std::unexpected(own + " is not a private folder of this user");
  return own;
}

std::string data_folder(std::string_view identifier) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/" +
         std::string(identifier);
}

bool peer_is_this_user(QLocalSocket& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  const auto fd = static_cast<int>(socket.socketDescriptor());
  return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::getuid();
}

// The later start: hands the command line over and ends. Unreachable instance: exit code 1.
[[noreturn]] void hand_over(const std::string& socket_path, const SecondStart& start) {
  const std::string message = encode_second_start(start);
  // Generous: in a burst of starts the running instance answers each in turn.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  const auto remaining_ms = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 1));
  };
  std::string failure = "no answer";
  while (std::chrono::steady_clock::now() < deadline) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_path));
    if (!socket.waitForConnected(500)) {
      // The running instance may hold the lock without listening yet.
      failure = socket.errorString().toStdString();
      QThread::msleep(50);
      continue;
    }
    socket.write(message.data(), static_cast<qint64>(message.size()));
    bool written = true;
    while (written && socket.bytesToWrite() > 0) written = socket.waitForBytesWritten(remaining_ms());
    if (written && socket.waitForReadyRead(remaining_ms()) && socket.read(1) == QByteArray(1, '\1')) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    }
    failure = "the running instance did not confirm the hand-over: " + socket.errorString().toStdString();
    break;
  }
  log_line("another instance holds the lock but cannot be reached (" + failure + ")");
  std::_Exit(1);
}

class HandOverServer {
 public:
  HandOverServer(Application& app, SecondStartCallback callback) : app_(app), callback_(std::move(callback)) {}

  std::expected<void, std::string> listen(const std::string& socket_path) {
    // Only a dead instance leaves the socket behind: the lock says none runs.
    QLocalServer::removeServer(QString::fromStdString(socket_path));
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A burst of starts (a script, a desktop that starts many links at once) queues instead of
    // being refused.
    server_->setListenBacklogSize(kHandOverBacklog);
    if (!server_->listen(QString::fromStdString(socket_path))) {
      return std::unexpected(server_->errorString().toStdString());
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    return {};
  }

 private:
  void accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      if (!peer_is_this_user(*socket)) {
        log_line("a hand-over from another user was refused");
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto buffer = std::make_shared<QByteArray>();
      auto* timer = new QTimer(socket);
      timer->setSingleShot(true);
      QObject::connect(timer, &QTimer::timeout, socket, [socket] {
        log_line("an incomplete hand-over was dropped");
        socket->abort();
      });
      timer->start(5000);
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      auto done = std::make_shared<bool>(false);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, timer, done] {
        if (*done) {
          socket->readAll();  // one hand-over per connection; anything after it is dropped
          return;
        }
        buffer->append(socket->readAll());
        if (buffer->size() < 4) return;
        const auto* b = reinterpret_cast<const unsigned char*>(buffer->constData());
        const std::size_t length = std::size_t{b[0]} << 24 | std::size_t{b[1]} << 16 | std::size_t{b[2]} << 8 | b[3];
        if (length > kMaxHandOverBytes) {
          log_line("an oversized hand-over was dropped");
          socket->abort();
          return;
        }
        if (static_cast<std::size_t>(buffer->size()) < 4 + length) return;
        timer->stop();
        *done = true;
        socket->write(QByteArray(1, '\1'));
        socket->flush();
        socket->disconnectFromServer();
        auto start = decode_second_start(std::string_view(buffer->constData() + 4, length));
        buffer->clear();
        if (!start) {
          log_line("a malformed hand-over was ignored: " + start.error());
          return;
        }
        for (auto& step : second_start_steps()) step(app_, start->arguments);
        if (callback_) callback_(app_, start->arguments, start->working_folder);
      });
    }
  }

  Application& app_;
  SecondStartCallback callback_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace

void add_second_start_step(std::function<void(Application&, const std::vector<std::string>&)> step) {
  second_start_steps().push_back(std::move(step));
}

std::string instance_name(std::string_view identifier, std::string_view data_folder) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (unsigned char c : data_folder) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(identifier) + "-" + hex;
}

PluginSetup make_single_instance_service(SecondStartCallback callback) {
  return [callback = std::move(callback)](Application& app) -> std::expected<void, std::string> {
    const std::string& identifier = app.context().config.identifier;
    auto folder = runtime_folder();
    if (!folder) {
      log_line("running without the single-instance check: " + folder.error());
      return {};
    }
    const std::string base = *folder + "/" + instance_name(identifier, data_folder(identifier));
    const std::string lock_path = base + ".lock";
    const std::string socket_path = base + ".sock";

    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
      log_line("running without the single-instance check: cannot open " + lock_path + ": " + std::strerror(errno));
      return {};
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(lock);
      if (error != EWOULDBLOCK) {
        log_line("running without the single-instance check: cannot lock " + lock_path + ": " + std::strerror(error));
        return {};
      }
      hand_over(socket_path, {app.arguments(), QDir::currentPath().toStdString()});
    }
    // The lock stays held (the descriptor open) and the server alive for the life of the process.
    auto* server = new HandOverServer(app, callback);
    if (auto listening = server->listen(socket_path); !listening) {
      log_line("later starts cannot reach this instance: " + listening.error());
    }
    return {};
  };
}

}  // namespace tuvimo::framework::services
