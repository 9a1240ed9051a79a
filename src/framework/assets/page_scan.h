#pragma once
// Reading the parts of an HTML page that its content security policy depends on. Shared by the
// build-time asset packer and the tests, so both see a page the same way.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::assets {

// The text of every <script> element without a src attribute, exactly as it stands between the
// tags, in document order. Comments and the raw text of style, title and textarea are skipped.
std::vector<std::string_view> inline_scripts(std::string_view html);

// The content attribute (entities decoded) of the first
// <meta http-equiv="Content-Security-Policy">, or nothing when the page has none.
std::optional<std::string> policy_meta_content(std::string_view html);

// The "'sha256-…'" sources of a policy's script-src directive (of default-src when it has no
// script-src), in the order written.
std::vector<std::string_view> policy_script_hashes(std::string_view policy);

// "'sha256-" + standard base64 of the SHA-256 digest of `bytes` + "'".
std::string sha256_source(std::string_view bytes);

}  // namespace tuvimo::assets
