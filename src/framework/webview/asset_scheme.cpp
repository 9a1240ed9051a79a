#include "framework/webview/asset_scheme.h"

#include <QBuffer>
#include <QMap>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/assets/asset_serving.h"
#include "framework/diagnostics/startup_timeline.h"
#include "framework/webview/page_scripts.h"

namespace tuvimo::framework {
namespace {

std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The page to go back to: a path of our origin only.
std::string return_path(const QUrl& url) {
  const std::string page = QUrlQuery(url).queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded).toStdString();
  if (page.size() < 2 || page[0] != '/' || page[1] == '/' || page[1] == '\\') return "/";
  return page;
}

std::string stopped_page(std::string_view back) {
  return R"(<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Tuvimo</title>
<style nonce="__TUVIMO_STYLE_NONCE__">
body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;background:#16171b;color:#e8e8ec;font:15px/1.5 sans-serif}
main{max-width:420px;text-align:center;padding:24px}h1{font-size:20px;margin:0 0 8px}p{margin:0 0 20px;color:#a6a7ad}
a{display:inline-block;padding:10px 22px;border-radius:8px;background:#5865f2;color:#fff;text-decoration:none}
</style></head><body><main><h1>Страница перестала работать</h1>
<p>Окно несколько раз закрылось из-за сбоя. The page stopped working.</p>
<a id="reload" href=")" + escape_html(back) + R"(">Перезагрузить</a></main></body></html>)";
}

// A read-only device over one message's bytes, so the reply copies nothing on the main thread.
class ParcelDevice final : public QIODevice {
 public:
  ParcelDevice(ParcelBytes bytes, QObject* parent) : QIODevice(parent), bytes_(std::move(bytes)) {
    open(QIODevice::ReadOnly);
  }
  qint64 size() const override { return static_cast<qint64>(bytes_->size()); }
  qint64 bytesAvailable() const override { return size() - pos() + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 at = pos();
    const qint64 n = std::min(max, size() - at);
    if (n <= 0) return size() > at ? 0 : -1;
    std::memcpy(data, bytes_->data() + at, static_cast<std::size_t>(n));
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  ParcelBytes bytes_;
};

#ifdef TUVIMO_TEST_BUILD
// Test builds serve N bytes from memory at /__tuvimo__/test-bytes/N (with TUVIMO_TEST_HOOKS=1):
// the reference that the channel's binary path is measured against.
constexpr std::string_view kTestBytesPrefix = "/__tuvimo__/test-bytes/";
bool test_hooks_on() {
  const char* on = std::getenv("TUVIMO_TEST_HOOKS");
  return on && *on == '1';
}
#endif

}  // namespace

void register_asset_scheme() {
  QWebEngineUrlScheme scheme(kAssetScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const assets::AssetTable& table, std::string policy,
                                       std::shared_ptr<BinaryMailbox> mailbox, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table), policy_(std::move(policy)), mailbox_(std::move(mailbox)) {}

void AssetSchemeHandler::serve_parcel(QWebEngineUrlRequestJob* job, std::string_view token) {
  // Only our own pages read messages, with the token of the document they were sent to.
  const QUrl initiator = job->initiator();
  QByteArray document;
  const auto headers = job->requestHeaders();
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    if (it.key().compare(QByteArray(kParcelDocumentHeader.data(), kParcelDocumentHeader.size()), Qt::CaseInsensitive) == 0) {
      document = it.value();
    }
  }
  ParcelBytes bytes;
  if (initiator.scheme() == QLatin1String(kAssetScheme) && initiator.host() == QLatin1String(kAssetHost) &&
      !document.isEmpty() && mailbox_) {
    bytes = mailbox_->take(token, std::string_view(document.constData(), static_cast<std::size_t>(document.size())));
  }
  if (!bytes) {
    std::fprintf(stderr, "[Shell] a read of a channel message was refused (from %s, %s)\n",
                 initiator.toString().toStdString().c_str(), document.isEmpty() ? "no document" : "unknown message");
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  job->reply("application/octet-stream", new ParcelDevice(std::move(bytes), job));
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kAssetHost) ||
      (job->requestMethod() != "GET" && job->requestMethod() != "HEAD")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  if (path.starts_with(kParcelPathPrefix)) {
    if (job->requestMethod() != "GET") {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    serve_parcel(job, std::string_view(path).substr(kParcelPathPrefix.size()));
    return;
  }
#ifdef TUVIMO_TEST_BUILD
  if (path.starts_with(kTestBytesPrefix) && test_hooks_on()) {
    const auto size = std::strtoull(path.c_str() + kTestBytesPrefix.size(), nullptr, 10);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::min<unsigned long long>(size, 64u << 20), 0xAB);
    job->reply("application/octet-stream", new ParcelDevice(std::move(bytes), job));
    return;
  }
#endif
  if (path == kStoppedPagePath) {
    const std::string nonce = assets::new_nonce();
    const std::string html = assets::prepare_html(stopped_page(return_path(url)), assets::page_policy(policy_, {}, nonce, {}),
                                                  nonce, {});
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(html.data(), static_cast<qsizetype>(html.size())));
    job->reply("text/html", buffer);
    return;
  }
  auto entry = assets::resolve_asset(table_, path.empty() ? std::string("/") : path);
  if (!entry) {
    std::fprintf(stderr, "[Assets] %s\n", entry.error().c_str());
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  auto body = assets::decompress_asset(**entry);
  if (!body) {
    std::fprintf(stderr, "[Assets] %s: %s\n", std::string((*entry)->path).c_str(), body.error().c_str());
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  const std::string_view type = assets::content_type_for((*entry)->path);
  if (type.starts_with("text/html")) {
    // A nonce is added only where the page holds a placeholder for it.
    const bool has_style = body->find("__TUVIMO_STYLE_NONCE__") != std::string::npos;
    const bool has_script = body->find("__TUVIMO_SCRIPT_NONCE__") != std::string::npos;
    const std::string style_nonce = has_style ? assets::new_nonce() : std::string();
    const std::string script_nonce = has_script ? assets::new_nonce() : std::string();
    const auto hashes = table_.page_script_hashes((*entry)->path);
    const std::string policy = assets::page_policy(policy_, hashes, style_nonce, script_nonce);
    *body = assets::prepare_html(*body, policy, style_nonce, script_nonce);
  }
  auto mime = QByteArray(type.data(), static_cast<qsizetype>(type.size()));
  if (auto semi = mime.indexOf(';'); semi >= 0) mime.truncate(semi);
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(body->data(), static_cast<qsizetype>(body->size())));
  job->reply(mime, buffer);
  if (startup_timeline_enabled()) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    startup_mark("served " + path, std::to_string(buffer->size()) + " B in " + std::to_string(us) + " us");
  }
}

}  // namespace tuvimo::framework
