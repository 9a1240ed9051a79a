// Qt's own dialog texts follow the user's language, so the buttons of a page's confirm box
// match the question the page asks.
#include <gtest/gtest.h>

#include "framework/runtime/qt_translations.h"

namespace tuvimo::framework {
namespace {

QString translated(const std::vector<std::unique_ptr<QTranslator>>& catalogs, const char* context, const char* text) {
  for (const auto& catalog : catalogs) {
    if (QString found = catalog->translate(context, text); !found.isEmpty()) return found;
  }
  return QString::fromLatin1(text);
}

TEST(QtTranslations, RussianButtonsForARussianLocaleAndQtsOwnTextsOtherwise) {
  const auto russian = load_qt_translations(QLocale(QStringLiteral("ru_RU")));
  ASSERT_FALSE(russian.empty()) << "Qt's Russian catalogs are not installed";
  EXPECT_EQ(translated(russian, "QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));

  // A language without catalogs keeps Qt's English texts.
  EXPECT_EQ(translated(load_qt_translations(QLocale(QStringLiteral("tlh"))), "QPlatformTheme", "Cancel"),
            QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace tuvimo::framework
