#pragma once
// Standard base64 (RFC 4648, with padding), built without Qt so that every reader of outside
// text can use it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::framework {

std::string encode_base64(std::string_view bytes);

// Padded standard base64, as the page's encoder and encode_base64 write it; false on anything else.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace tuvimo::framework
