#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

#include "framework/assets/asset_serving.h"
#include "framework/assets/asset_table.h"
#include "framework/assets/page_scan.h"

namespace tuvimo::assets {
namespace {

std::string brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A table laid out the way the packer lays it out: sorted entries, power-of-two slots, probing.
struct HandMadeTable {
  std::vector<std::string> paths;
  std::vector<std::string> streams;
  std::vector<AssetEntry> entries;
  std::vector<std::int32_t> slots;
  AssetTable table;

  explicit HandMadeTable(std::vector<std::string> list) : paths(std::move(list)) {
    std::ranges::sort(paths);
    for (const auto& path : paths) streams.push_back(brotli("bytes of " + path));
    for (std::size_t i = 0; i < paths.size(); ++i) {
      entries.push_back({paths[i], as_bytes(streams[i]), ("bytes of " + paths[i]).size()});
    }
    std::size_t count = 1;
    while (count < paths.size() * 2) count <<= 1;
    slots.assign(paths.empty() ? 0 : count, -1);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::size_t slot = path_hash(paths[i]) & (count - 1);
      while (slots[slot] >= 0) slot = (slot + 1) & (count - 1);
      slots[slot] = static_cast<std::int32_t>(i);
    }
    table.entries = entries;
    table.slots = slots;
  }
};

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string independent_sha256_source(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text) + "'";
}

TEST(AssetLookup, ResolvesPathsAndFallbacks) {
  const HandMadeTable fixture({"/index.html", "/about.html", "/docs/index.html", "/assets/App-1a2b3c4d.js",
                               "/assets/tuvimo logo-0f0f0f0f.svg"});
  const struct {
    std::string_view request;
    std::string_view served;
  } cases[] = {
      {"/assets/App-1a2b3c4d.js", "/assets/App-1a2b3c4d.js"},
      {"/assets/tuvimo logo-0f0f0f0f.svg", "/assets/tuvimo logo-0f0f0f0f.svg"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/chat/5", "/index.html"},
      {"/Assets/App-1a2b3c4d.js", "/index.html"},  // letter case differs: no exact hit
      {"/INDEX.HTML", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/about.html/", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto entry = resolve_asset(fixture.table, c.request);
    ASSERT_TRUE(entry.has_value()) << c.request;
    EXPECT_EQ((*entry)->path, c.served) << c.request;
  }
}

TEST(AssetLookup, MissingPathWithoutIndexPage) {
  const HandMadeTable fixture({"/a.js", "/b.css"});
  const auto entry = resolve_asset(fixture.table, "/x");
  ASSERT_FALSE(entry.has_value());
  EXPECT_EQ(entry.error(), "asset not found: /x");

  const AssetTable empty{};
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  EXPECT_EQ(resolve_asset(empty, "/").error(), "asset not found: /");
}

TEST(AssetLookup, EveryEntryOfACrowdedTableIsFound) {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) paths.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
  const HandMadeTable fixture(paths);
  for (const auto& path : fixture.paths) {
    const AssetEntry* entry = fixture.table.find(path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->path, path);
    for (const std::size_t split : {std::size_t{0}, std::size_t{3}, path.size() - 3, path.size()}) {
      EXPECT_EQ(fixture.table.find(path.substr(0, split), path.substr(split)), entry) << path;
    }
    EXPECT_EQ(fixture.table.find(path + "x"), nullptr);
    EXPECT_EQ(fixture.table.find(path.substr(0, path.size() - 1)), nullptr);
  }
}

TEST(AssetServing, ContentTypes) {
  const struct {
    std::string_view path;
    std::string_view type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/App-1a2b3c4d.js", "text/javascript"},
      {"/assets/index-1a2b3c4d.css", "text/css"},
      {"/dm-crypto/tuvimo_dm_crypto_bg.wasm", "application/wasm"},
      {"/assets/manrope-1a2b3c4d.woff2", "font/woff2"},
      {"/sounds/click.mp3", "audio/mpeg"},
      {"/sounds/call_loop.wav", "audio/wav"},
      {"/assets/tuvimo logo-1a2b3c4d.svg", "image/svg+xml"},
      {"/favicon.ico", "image/x-icon"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/tuvimo-startup-mark.PNG", "image/png"},
      {"/data.json", "application/json"},
      {"/licenses/unicode-cldr.txt", "text/plain; charset=utf-8"},
      {"/dm-crypto/tuvimo_dm_crypto.d.ts", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetServing, DecompressRefusesBadStreams) {
  const std::string text = "hello, assets";
  const std::string good = brotli(text);
  const std::string empty = brotli("");
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  const std::string truncated = good.substr(0, good.size() / 2);
  const std::string garbage = "\xff\xff\xff\xff not brotli";

  EXPECT_EQ(decompress_asset({"/ok.txt", as_bytes(good), text.size()}).value(), text);
  EXPECT_EQ(decompress_asset({"/empty.txt", as_bytes(empty), 0}).value(), "");

  const AssetEntry bad[] = {
      {"/x", as_bytes(garbage), 10},
      {"/x", as_bytes(truncated), text.size()},
      {"/x", as_bytes(flipped), text.size()},
      {"/x", as_bytes(good), text.size() - 1},  // decodes to more than recorded
      {"/x", as_bytes(good), text.size() + 1},  // decodes to less than recorded
      {"/x", {}, 0},
  };
  for (const AssetEntry& entry : bad) {
    const auto result = decompress_asset(entry);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "asset is corrupt: /x");
  }
}

TEST(AssetServing, PagePolicy) {
  const std::array<std::string_view, 2> hashes{"'sha256-AAA='", "'sha256-BBB='"};
  const struct {
    std::string_view configured;
    std::span<const std::string_view> hashes;
    std::string_view style_nonce;
    std::string_view script_nonce;
    std::string_view expected;
  } cases[] = {
      {"default-src 'self'; script-src 'wasm-unsafe-eval'; object-src 'none'; style-src 'unsafe-inline'", hashes, "11",
       "", "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; object-src 'none'; "
           "style-src 'self' 'unsafe-inline' 'nonce-11'"},
      {"default-src 'self'", std::span(hashes).first(1), "7", "9",
       "default-src 'self'; script-src 'self' 'sha256-AAA=' 'nonce-9'; style-src 'self' 'nonce-7'"},
      {"img-src data:;;  style-src  x ", {}, "", "", "img-src data:; style-src x"},
      {"script-src 'self' 'sha256-AAA=' {inline-script-hashes}", hashes, "", "",
       "script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
      {"Script-Src 'SELF'; script-src 'none'", std::span(hashes).first(1), "", "",
       "Script-Src 'SELF' 'sha256-AAA='; script-src 'none'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_policy(c.configured, c.hashes, c.style_nonce, c.script_nonce), c.expected) << c.configured;
  }
}

TEST(AssetServing, PrepareHtml) {
  const std::string meta = R"(<meta http-equiv="Content-Security-Policy" content="a &amp; &quot;b&quot; &lt;c&gt;">)";
  const struct {
    std::string_view html;
    std::string expected;
  } cases[] = {
      {"<!doctype html><html><head><title>t</title></head></html>",
       "<!doctype html><html><head>" + meta + "<title>t</title></head></html>"},
      {"<HTML><HEAD lang=\"x\">\n<style nonce=\"__TUVIMO_STYLE_NONCE__\"></style>",
       "<HTML><HEAD lang=\"x\">" + meta + "\n<style nonce=\"S1\"></style>"},
      {"<html><body><header>__TUVIMO_SCRIPT_NONCE__ __TUVIMO_STYLE_NONCE__ __TUVIMO_OTHER__</header>",
       "<html>" + meta + "<body><header>P2 S1 __TUVIMO_OTHER__</header>"},
      {"<p>x</p>", meta + "<p>x</p>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepare_html(c.html, R"(a & "b" <c>)", "S1", "P2"), c.expected) << c.html;
  }
}

TEST(AssetServing, NoncesAreFreshDecimalNumbers) {
  const std::string a = new_nonce();
  const std::string b = new_nonce();
  EXPECT_NE(a, b);
  for (const std::string& nonce : {a, b}) {
    ASSERT_FALSE(nonce.empty());
    EXPECT_TRUE(std::ranges::all_of(nonce, [](char c) { return c >= '0' && c <= '9'; })) << nonce;
  }
}

TEST(AssetPageScan, InlineScriptsAndPolicyElement) {
  const std::string_view html =
      "<!doctype html><html><head>"
      "<meta name=\"x\" content=\"not it\">"
      "<META HTTP-EQUIV='content-security-policy' content=\"script-src 'self' &#39;sha256-A=&#39; 'sha256-B='\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"second one\">"
      "<!-- <script>commented()</script> -->"
      "<title><script>not a script</script></title>"
      "<script>one()</script>"
      "<script type=\"module\" src=\"./a.js\"></script>"
      "<SCRIPT data-x=\"a>b\">\n two() \n</SCRIPT >"
      "<script type=module>three()</script>"
      "</head><body><script></script></body></html>";
  const std::vector<std::string_view> scripts = inline_scripts(html);
  EXPECT_EQ(scripts, (std::vector<std::string_view>{"one()", "\n two() \n", "three()", ""}));

  const auto policy = policy_meta_content(html);
  ASSERT_TRUE(policy.has_value());
  EXPECT_EQ(*policy, "script-src 'self' 'sha256-A=' 'sha256-B='");
  EXPECT_EQ(policy_script_hashes(*policy), (std::vector<std::string_view>{"'sha256-A='", "'sha256-B='"}));
  EXPECT_EQ(policy_script_hashes("default-src 'sha256-D='; img-src 'sha256-I='"),
            (std::vector<std::string_view>{"'sha256-D='"}));
  EXPECT_FALSE(policy_meta_content("<html><head></head></html>").has_value());
}

TEST(AssetEmbedded, EveryEntryRoundTripsAgainstTheWebBuild) {
  const AssetTable& table = embedded_web_assets();
  const std::filesystem::path dist = TUVIMO_WEB_DIST;
  std::set<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    std::string path = "/";
    path += std::filesystem::relative(item.path(), dist).generic_string();
    files.insert(std::move(path));
  }
  ASSERT_EQ(table.entries.size(), files.size());
  ASSERT_TRUE(std::ranges::is_sorted(table.entries, {}, &AssetEntry::path));
  for (const AssetEntry& entry : table.entries) {
    SCOPED_TRACE(std::string(entry.path));
    EXPECT_TRUE(files.contains(std::string(entry.path)));
    EXPECT_EQ(table.find(entry.path), &entry);
    const auto bytes = decompress_asset(entry);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_TRUE(*bytes == read_file(dist / std::string(entry.path.substr(1))));
  }
}

TEST(AssetEmbedded, ScriptHashesMatchTheDecompressedFiles) {
  const AssetTable& table = embedded_web_assets();
  std::vector<std::string> expected;
  for (const AssetEntry& entry : table.entries) {
    if (entry.path.ends_with(".js")) expected.push_back(independent_sha256_source(decompress_asset(entry).value()));
  }
  std::ranges::sort(expected);
  const std::vector<std::string> actual(table.script_hashes.begin(), table.script_hashes.end());
  EXPECT_EQ(actual, expected);

  // The page's own policy element already names its inline scripts, and the table agrees.
  const std::string index = decompress_asset(*resolve_asset(table, "/index.html").value()).value();
  const std::vector<std::string_view> page_hashes = table.page_script_hashes("/index.html");
  ASSERT_GE(page_hashes.size(), table.script_hashes.size());
  const std::vector<std::string_view> inline_part(page_hashes.begin() + table.script_hashes.size(), page_hashes.end());
  std::vector<std::string> inline_expected;
  for (const std::string_view script : inline_scripts(index)) inline_expected.push_back(independent_sha256_source(script));
  EXPECT_EQ(std::vector<std::string>(inline_part.begin(), inline_part.end()), inline_expected);
  const std::string policy = policy_meta_content(index).value();
  const auto listed = policy_script_hashes(policy);
  EXPECT_EQ(std::set<std::string_view>(listed.begin(), listed.end()),
            std::set<std::string_view>(inline_part.begin(), inline_part.end()));
}

TEST(AssetEmbedded, EachIndexResponseCarriesItsOwnNonce) {
  const AssetTable& table = embedded_web_assets();
  const std::string_view configured =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' {inline-script-hashes}; object-src 'none'; "
      "style-src 'self' 'unsafe-inline'";
  const std::vector<std::string_view> hashes = table.page_script_hashes("/index.html");
  std::vector<std::string> nonces;
  for (int response = 0; response < 2; ++response) {
    const AssetEntry* entry = resolve_asset(table, "/").value();
    ASSERT_EQ(entry->path, "/index.html");
    const std::string nonce = new_nonce();
    const std::string policy = page_policy(configured, hashes, nonce, "");
    const std::string html = prepare_html(decompress_asset(*entry).value(), policy, nonce, "");

    EXPECT_EQ(policy_meta_content(html), policy);  // the inserted element comes first
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'"), std::string::npos) << policy;
    EXPECT_EQ(html.find("__TUVIMO_STYLE_NONCE__"), std::string::npos);
    if (decompress_asset(*entry).value().find("__TUVIMO_STYLE_NONCE__") != std::string::npos) {
      EXPECT_NE(html.find("nonce=\"" + nonce + "\""), std::string::npos);
    }
    for (const std::string_view hash : hashes) EXPECT_NE(policy.find(hash), std::string::npos) << hash;
    nonces.push_back(nonce);
  }
  EXPECT_NE(nonces[0], nonces[1]);
}

}  // namespace
}  // namespace tuvimo::assets
