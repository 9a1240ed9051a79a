#include "framework/webview/asset_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <cstdio>

#include "framework/assets/asset_serving.h"
#include "framework/webview/page_scripts.h"

namespace tuvimo::framework {

void register_asset_scheme() {
  QWebEngineUrlScheme scheme(kAssetScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const assets::AssetTable& table, std::string policy, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table), policy_(std::move(policy)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kAssetHost) ||
      (job->requestMethod() != "GET" && job->requestMethod() != "HEAD")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  auto entry = assets::resolve_asset(table_, path.empty() ? std::string("/") : path);
  if (!entry) {
    std::fprintf(stderr, "[Assets] %s\n", entry.error().c_str());
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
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
}

}  // namespace tuvimo::framework
