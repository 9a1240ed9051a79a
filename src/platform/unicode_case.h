#pragma once
// Unicode's full lower-case mapping of UTF-8 text (a final capital sigma becomes the final small
// sigma); invalid sequences become U+FFFD.

#include <string>
#include <string_view>

namespace tuvimo::platform {

std::string lower_case_full(std::string_view utf8);

}  // namespace tuvimo::platform
