#include "platform/unicode_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tuvimo::platform {

std::string lower_case_full(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace tuvimo::platform
