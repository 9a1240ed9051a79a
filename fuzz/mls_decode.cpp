// The encryption module's wire decoder: every value either fails to decode or encodes back to
// exactly the bytes it was read from. The first byte chooses the kind.
#include "mls_types.h"
#include "fuzz_support.h"

using namespace dmc;

namespace {

template <class T>
void round_trips_or_fails(ByteView data) {
  auto decoded = mls::decode<T>(data);
  if (!decoded) return;
  auto encoded = mls::encode(*decoded);
  FUZZ_CHECK(encoded && same(*encoded, data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: round_trips_or_fails<mls::MLSMessage>(rest); break;
    case 1: round_trips_or_fails<mls::TreeNodes>(rest); break;
    case 2: round_trips_or_fails<mls::GroupSecrets>(rest); break;
    case 3: round_trips_or_fails<mls::Add>(rest); break;
    case 4: round_trips_or_fails<mls::Update>(rest); break;
    case 5: round_trips_or_fails<mls::PreSharedKey>(rest); break;
    case 6: round_trips_or_fails<mls::ReInit>(rest); break;
    default: round_trips_or_fails<mls::Commit>(rest); break;
  }
  return 0;
}
