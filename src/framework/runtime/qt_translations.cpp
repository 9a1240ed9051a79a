#include "framework/runtime/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace tuvimo::framework {

std::vector<std::unique_ptr<QTranslator>> load_qt_translations(const QLocale& locale) {
  std::vector<std::unique_ptr<QTranslator>> out;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalog : {"qtbase", "qtwebengine"}) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QString::fromLatin1(catalog), QStringLiteral("_"), folder)) {
      out.push_back(std::move(translator));
    }
  }
  return out;
}

void install_qt_translations() {
  for (auto& translator : load_qt_translations(QLocale::system())) {
    QCoreApplication::installTranslator(translator.release());  // kept until the process ends
  }
}

}  // namespace tuvimo::framework
