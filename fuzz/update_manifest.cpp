// The update host's manifest and the version a package's trusted comment vouches for.
#include "framework/services/updater/manifest.h"
#include "fuzz_support.h"

using namespace tuvimo::framework::services::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tuvimo::fuzz::text_of(data, size);
  auto release = read_manifest(text, "linux-x86_64", 1 << 20);
  if (release) {
    FUZZ_CHECK(!release->url.empty() && !release->signature.empty());
    auto again = Version::parse(release->version.to_string());
    FUZZ_CHECK(again && *again == release->version);
  }
  static const Version running = *Version::parse("1.2.5");
  const Version listed = release ? release->version : *Version::parse("1.3.0");
  (void)check_signed_version(text, listed, running, false);
  (void)is_rfc3339(text);
  return 0;
}
