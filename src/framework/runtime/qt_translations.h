#pragma once
// Qt's own texts in the user's language: the buttons and titles of the boxes Qt draws itself
// (a page's confirm, alert and prompt), so they match the page's Russian or English question.

#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace tuvimo::framework {

// The catalogs of Qt's base and web-engine texts for the locale, from Qt's translations folder;
// empty where none is installed for that language (Qt then keeps its English texts).
std::vector<std::unique_ptr<QTranslator>> load_qt_translations(const QLocale& locale);

// Loads them for the system locale and installs them on the application for its lifetime.
void install_qt_translations();

}  // namespace tuvimo::framework
