#pragma once
// Serves the embedded web client on our own secure origin.

#include <QWebEngineUrlSchemeHandler>

#include <memory>

#include "framework/assets/asset_table.h"
#include "framework/ipc/binary_mailbox.h"

namespace tuvimo::framework {

// Must run before the QApplication exists.
void register_asset_scheme();

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetSchemeHandler(const assets::AssetTable& table, std::string policy, std::shared_ptr<BinaryMailbox> mailbox,
                     QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  void serve_parcel(QWebEngineUrlRequestJob* job, std::string_view token);

  const assets::AssetTable& table_;
  std::string policy_;
  std::shared_ptr<BinaryMailbox> mailbox_;
};

}  // namespace tuvimo::framework
