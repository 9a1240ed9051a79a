#pragma once
// Serving the embedded web client: the pure part of the scheme handler (which entry answers a
// path, its content type, its bytes, and the policy and nonces of an HTML response).

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "framework/assets/asset_table.h"

namespace tuvimo::assets {

// The entry that answers a request path (already without query and fragment): the path itself,
// then path + ".html", then path + "/index.html" (path + "index.html" when it ends in "/"),
// then "/index.html", so "/" and client-side routes get the page. Allocates nothing on a hit;
// never reads the disk. Fails with "asset not found: " + path.
std::expected<const AssetEntry*, std::string> resolve_asset(const AssetTable& table, std::string_view path);

// The Content-Type of a path by its extension (ASCII case ignored);
// "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view path);

// The entry's decompressed bytes; a stream that is corrupt or does not decode to exactly the
// recorded size is an error.
std::expected<std::string, std::string> decompress_asset(const AssetEntry& entry);

// A fresh random 64-bit number as decimal text, for one response's nonce.
std::string new_nonce();

// The configured policy with the page's script hashes and the nonces added: hashes and
// "'nonce-<script_nonce>'" to script-src, "'nonce-<style_nonce>'" to style-src (an empty nonce is
// not added). A directive that receives a source also receives 'self' when it lacks it; a source
// already present is not repeated; a missing directive is appended; directive order is kept.
// A "{inline-script-hashes}" placeholder left in the configured text is dropped.
std::string page_policy(std::string_view configured_csp, std::span<const std::string_view> script_hashes,
                        std::string_view style_nonce, std::string_view script_nonce);

// The served text of an HTML page: every __TUVIMO_STYLE_NONCE__ / __TUVIMO_SCRIPT_NONCE__ replaced
// by its nonce, and <meta http-equiv="Content-Security-Policy" content="…policy…"> inserted as the
// first element of <head> (the scheme handler cannot send response headers).
std::string prepare_html(std::string_view html, std::string_view policy, std::string_view style_nonce,
                         std::string_view script_nonce);

inline constexpr std::string_view kStyleNoncePlaceholder = "__TUVIMO_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__TUVIMO_SCRIPT_NONCE__";

}  // namespace tuvimo::assets
