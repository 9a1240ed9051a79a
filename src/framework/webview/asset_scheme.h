#pragma once
// Serves the embedded web client on our own secure origin.

#include <QWebEngineUrlSchemeHandler>

#include "framework/assets/asset_table.h"

namespace tuvimo::framework {

// Must run before the QApplication exists.
void register_asset_scheme();

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetSchemeHandler(const assets::AssetTable& table, std::string policy, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const assets::AssetTable& table_;
  std::string policy_;
};

}  // namespace tuvimo::framework
