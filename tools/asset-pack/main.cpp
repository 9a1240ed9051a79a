// tuvimo-asset-pack: packs the web build into the asset table linked into the shell.
//
//   tuvimo-asset-pack <web build folder> <output folder>
//
// Writes <output>/web_assets.bin (every file as one brotli stream, back to back),
// <output>/web_assets.S (pulls the blob into .rodata with .incbin, so the compiler never sees
// the bytes) and <output>/web_assets.cpp (the entries, hash slots and content-security hashes).
// Fails when the policy element of /index.html does not list exactly the hashes of its inline
// scripts, since the webview would then refuse to run them.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

#include "framework/assets/asset_table.h"
#include "framework/assets/page_scan.h"

namespace fs = std::filesystem;
using tuvimo::assets::inline_scripts;
using tuvimo::assets::path_hash;
using tuvimo::assets::policy_meta_content;
using tuvimo::assets::policy_script_hashes;
using tuvimo::assets::sha256_source;

namespace {

constexpr std::string_view kTag = "[AssetPack] ";
constexpr std::string_view kIndexPage = "/index.html";

struct File {
  fs::path source;
  std::string path;  // URL path, begins with "/"
  std::string bytes;
  std::string brotli;
  std::size_t offset = 0;
};

struct Page {
  std::string path;
  std::vector<std::string> hashes;
};

std::expected<std::string, std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + file.string());
  return bytes;
}

std::expected<void, std::string> write_file(const fs::path& file, std::string_view bytes) {
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return std::unexpected("cannot write " + partial.string());
  }
  std::error_code error;
  fs::rename(partial, file, error);
  if (error) return std::unexpected("cannot write " + file.string() + ": " + error.message());
  return {};
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

BrotliEncoderMode mode_for(std::string_view path) {
  if (ends_with_ci(path, ".woff2") || ends_with_ci(path, ".woff") || ends_with_ci(path, ".ttf")) {
    return BROTLI_MODE_FONT;
  }
  for (const std::string_view text : {".html", ".js", ".css", ".json", ".svg", ".txt", ".webmanifest", ".ts"}) {
    if (ends_with_ci(path, text)) return BROTLI_MODE_TEXT;
  }
  return BROTLI_MODE_GENERIC;
}

std::expected<std::string, std::string> compress(const File& file) {
  std::string out(BrotliEncoderMaxCompressedSize(file.bytes.size()), '\0');
  std::size_t size = out.size();
  if (size == 0 ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, mode_for(file.path), file.bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(file.bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::unexpected("cannot compress " + file.path);
  }
  out.resize(size);
  return out;
}

// Compresses every file on all cores; quality 11 is slow and the files are independent.
std::expected<void, std::string> compress_all(std::vector<File>& files) {
  std::atomic<std::size_t> next{0};
  std::vector<std::optional<std::string>> errors(files.size());
  const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                          static_cast<unsigned>(files.size())));
  {
    std::vector<std::jthread> pool;
    for (unsigned w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
          auto result = compress(files[i]);
          if (result) files[i].brotli = std::move(*result);
          else errors[i] = result.error();
        }
      });
    }
  }
  for (const auto& error : errors) {
    if (error) return std::unexpected(*error);
  }
  return {};
}

// A C++ string literal holding exactly `text`.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
      out += c;
    } else {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    }
  }
  out += '"';
  return out;
}

std::string assembler_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<std::int32_t> build_slots(const std::vector<File>& files) {
  std::size_t count = 1;
  while (count < files.size() * 2) count <<= 1;
  if (files.empty()) return {};
  std::vector<std::int32_t> slots(count, -1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::size_t slot = path_hash(files[i].path) & (count - 1);
    while (slots[slot] >= 0) slot = (slot + 1) & (count - 1);
    slots[slot] = static_cast<std::int32_t>(i);
  }
  return slots;
}

// Checks that the policy element of /index.html lists exactly the hashes of its inline scripts.
std::expected<void, std::string> check_index_policy(const File& index, const std::vector<std::string>& computed) {
  const std::optional<std::string> policy = policy_meta_content(index.bytes);
  if (!policy) {
    return std::unexpected("/index.html has no <meta http-equiv=\"Content-Security-Policy\"> element");
  }
  std::vector<std::string> listed;
  for (const std::string_view hash : policy_script_hashes(*policy)) listed.emplace_back(hash);
  std::vector<std::string> expected = computed;
  std::ranges::sort(listed);
  std::ranges::sort(expected);
  if (listed == expected) return {};
  auto join = [](const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += "\n    " + item;
    return text.empty() ? std::string("\n    (none)") : text;
  };
  return std::unexpected(
      "the Content-Security-Policy element of /index.html does not match its inline scripts; the "
      "webview would refuse to run them.\n  the policy lists:" +
      join(listed) + "\n  the inline scripts hash to:" + join(computed) +
      "\n  rebuild the web client so the page's policy carries the current hashes");
}

std::string generated_cpp(const fs::path& dist, const std::vector<File>& files, std::size_t blob_size,
                          const std::vector<std::string>& script_hashes, const std::vector<Page>& pages) {
  std::ostringstream out;
  out << "// Generated by tuvimo-asset-pack from " << dist.generic_string() << "; do not edit.\n"
      << "#include \"framework/assets/asset_table.h\"\n\n";
  if (blob_size > 0) {
    out << "extern \"C\" const std::uint8_t tuvimo_web_assets_blob[" << blob_size << "];\n\n";
  }
  out << "namespace tuvimo::assets {\nnamespace {\n\n";

  if (!files.empty()) {
    out << "constexpr AssetEntry kEntries[] = {\n";
    for (const File& file : files) {
      out << "    {" << cpp_literal(file.path) << ", {tuvimo_web_assets_blob + " << file.offset << ", "
          << file.brotli.size() << "}, " << file.bytes.size() << "},\n";
    }
    out << "};\n\nconstexpr std::int32_t kSlots[] = {";
    const std::vector<std::int32_t> slots = build_slots(files);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      out << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ",";
    }
    out << "\n};\n\n";
  }
  if (!script_hashes.empty()) {
    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& hash : script_hashes) out << "    " << cpp_literal(hash) << ",\n";
    out << "};\n\n";
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    out << "constexpr std::string_view kInlineHashes" << p << "[] = {\n";
    for (const auto& hash : pages[p].hashes) out << "    " << cpp_literal(hash) << ",\n";
    out << "};\n\n";
  }
  if (!pages.empty()) {
    out << "constexpr PageInlineHashes kPages[] = {\n";
    for (std::size_t p = 0; p < pages.size(); ++p) {
      out << "    {" << cpp_literal(pages[p].path) << ", kInlineHashes" << p << "},\n";
    }
    out << "};\n\n";
  }
  out << "constexpr AssetTable kTable{\n"
      << "    " << (files.empty() ? "{}" : "kEntries") << ",\n"
      << "    " << (files.empty() ? "{}" : "kSlots") << ",\n"
      << "    " << (script_hashes.empty() ? "{}" : "kScriptHashes") << ",\n"
      << "    " << (pages.empty() ? "{}" : "kPages") << ",\n"
      << "};\n\n"
      << "}  // namespace\n\n"
      << "const AssetTable& embedded_web_assets() { return kTable; }\n\n"
      << "}  // namespace tuvimo::assets\n";
  return out.str();
}

std::string generated_asm(const fs::path& blob) {
  std::ostringstream out;
  out << "// Generated by tuvimo-asset-pack; do not edit.\n"
      << "    .section .rodata.tuvimo_web_assets,\"a\",@progbits\n"
      << "    .balign 16\n"
      << "    .globl tuvimo_web_assets_blob\n"
      << "    .type tuvimo_web_assets_blob, @object\n"
      << "tuvimo_web_assets_blob:\n"
      << "    .incbin " << assembler_string(blob.string()) << "\n"
      << "    .size tuvimo_web_assets_blob, . - tuvimo_web_assets_blob\n"
      << "    .section .note.GNU-stack,\"\",@progbits\n";
  return out.str();
}

std::expected<void, std::string> pack(const fs::path& dist, const fs::path& output) {
  std::error_code error;
  if (!fs::is_directory(dist, error)) {
    return std::unexpected("the web build folder " + dist.string() + " does not exist; build the web client first");
  }
  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(dist, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    File file;
    file.source = it->path();
    file.path = "/";
    file.path += fs::relative(it->path(), dist).generic_string();
    files.push_back(std::move(file));
  }
  if (error) return std::unexpected("cannot list " + dist.string() + ": " + error.message());
  std::ranges::sort(files, {}, &File::path);

  for (File& file : files) {
    auto bytes = read_file(file.source);
    if (!bytes) return std::unexpected(bytes.error());
    file.bytes = std::move(*bytes);
  }

  const auto index = std::ranges::find(files, kIndexPage, &File::path);
  if (index == files.end()) return std::unexpected("the web build has no /index.html");

  std::vector<std::string> script_hashes;
  std::vector<Page> pages;
  for (const File& file : files) {
    if (file.path.ends_with(".js")) script_hashes.push_back(sha256_source(file.bytes));
    if (file.path.ends_with(".html")) {
      Page page{file.path, {}};
      for (const std::string_view script : inline_scripts(file.bytes)) page.hashes.push_back(sha256_source(script));
      if (file.path == kIndexPage) {
        if (auto checked = check_index_policy(file, page.hashes); !checked) return checked;
      }
      if (!page.hashes.empty()) pages.push_back(std::move(page));
    }
  }
  std::ranges::sort(script_hashes);

  if (auto compressed = compress_all(files); !compressed) return compressed;
  std::string blob;
  std::size_t raw_size = 0;
  for (File& file : files) {
    file.offset = blob.size();
    blob += file.brotli;
    raw_size += file.bytes.size();
  }

  fs::create_directories(output, error);
  if (error) return std::unexpected("cannot create " + output.string() + ": " + error.message());
  const fs::path blob_path = fs::absolute(output / "web_assets.bin");
  if (auto written = write_file(blob_path, blob); !written) return written;
  if (auto written = write_file(output / "web_assets.S", generated_asm(blob_path)); !written) return written;
  if (auto written = write_file(output / "web_assets.cpp",
                                generated_cpp(dist, files, blob.size(), script_hashes, pages));
      !written) {
    return written;
  }
  std::printf("%s%zu files, %zu bytes packed into %zu, %zu script hashes\n", kTag.data(), files.size(), raw_size,
              blob.size(), script_hashes.size());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tuvimo-asset-pack <web build folder> <output folder>\n");
    return 2;
  }
  if (sodium_init() < 0) {
    std::fprintf(stderr, "%scannot start libsodium\n", kTag.data());
    return 1;
  }
  if (auto packed = pack(argv[1], argv[2]); !packed) {
    std::fprintf(stderr, "%serror: %s\n", kTag.data(), packed.error().c_str());
    return 1;
  }
  return 0;
}
