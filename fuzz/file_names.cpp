// File names from messages and the page, and download addresses.
#include "media/address_policy.h"
#include "media/media_names.h"
#include "fuzz_support.h"

using namespace tuvimo::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tuvimo::fuzz::text_of(data, size);
  const std::string name = sanitize_file_name(text);
  // A sanitised name is one component: no separator, never "." or "..".
  FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
  FUZZ_CHECK(name != "." && name != "..");
  (void)file_extension(text);
  (void)split_stem_suffix(name);
  (void)final_component(text);
  (void)is_native_entry_name(text);
  (void)media_mime_type(text);
  (void)dropped_file_mime_type(text);
  if (auto url = parse_download_url(text)) FUZZ_CHECK(!url->host.empty());
  (void)is_allowed_download_url(text);
  return 0;
}
