// Signature and key texts from a manifest, verified against a fixed key and package.
#include "framework/services/updater/minisign.h"
#include "fuzz_support.h"

using namespace tuvimo::framework::services::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tuvimo::fuzz::text_of(data, size);
  // A real key and the package its seed signature (seeds/minisign) signs.
  static const std::string key = "untrusted comment: minisign public key 23550E143E435E3D\n"
                                 "RWQ9XkM+FA5VI3C1M+cOuMwohQwKq/6SHmMxqZ2q3rrjdWZqep0NCPOB\n";
  static const std::uint8_t package[] = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};
  auto signature = parse_signature(text);
  if (signature) {
    if (auto parsed_key = parse_public_key(key)) (void)verify(*parsed_key, *signature, package);
  }
  (void)parse_public_key(text);
  (void)verify(key, text, std::span<const std::uint8_t>(data, size));
  return 0;
}
