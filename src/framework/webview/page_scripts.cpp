#include "framework/webview/page_scripts.h"

#include <QFile>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "framework/windows/spare_window.h"

namespace tuvimo::framework {
namespace {

constexpr std::string_view kTemplate =
#include "framework/webview/internals_script.inc"
    ;

std::string qwebchannel_source() {
  static const std::string source = [] {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return std::string("var QWebChannel = undefined;");
    return file.readAll().toStdString();
  }();
  return source;
}

void replace_all(std::string& text, std::string_view what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

const char* scripted_dialog_answer() {
#ifdef TUVIMO_TEST_BUILD
  const char* answer = std::getenv("TUVIMO_TEST_DIALOGS");
  return answer && *answer ? answer : nullptr;
#else
  return nullptr;
#endif
}

std::string internals_script(std::string_view window_label) {
  std::string script(kTemplate);
  // Fill the channel library first: it must not see the other placeholders' values.
  replace_all(script, "@LABEL@", nlohmann::json(std::string(window_label)).dump());
  replace_all(script, "@SPARE_LABEL@", nlohmann::json(std::string(kSpareWindowLabel)).dump());
  replace_all(script, "@ORIGIN@", nlohmann::json(std::string(kAssetOrigin)).dump());
  const char* unattended = scripted_dialog_answer();
  replace_all(script, "@UNATTENDED@", unattended ? nlohmann::json(std::string(unattended)).dump() : std::string("null"));
  auto at = script.find("@QWEBCHANNEL@");
  if (at != std::string::npos) script.replace(at, 13, qwebchannel_source());
  return script;
}

}  // namespace tuvimo::framework
