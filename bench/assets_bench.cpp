// Serving the embedded web client: look-up, decompression and (for the page) nonce and policy
// work, each beside the plain brotli decode speed of the same stream measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <brotli/decode.h>

#include "framework/assets/asset_serving.h"
#include "framework/assets/asset_table.h"

namespace {

using namespace tuvimo::assets;

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' {inline-script-hashes}; object-src 'none'; "
    "base-uri 'self'; img-src 'self' data: blob: http: https:; media-src 'self' data: blob: http: https:; "
    "connect-src 'self' ipc: http: https: ws: wss:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "worker-src 'self' blob:";

// MB/s of BrotliDecoderDecompress alone on the entry's stream, into a ready buffer.
double plain_decode_mb_per_s(const AssetEntry& entry) {
  std::string out(entry.size + 1, '\0');
  const auto start = std::chrono::steady_clock::now();
  std::size_t rounds = 0;
  double seconds = 0;
  do {
    std::size_t size = out.size();
    BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out.data());
    ++rounds;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.2 || rounds < 3);
  return static_cast<double>(entry.size) * static_cast<double>(rounds) / seconds / 1e6;
}

using Clock = std::chrono::steady_clock;

// Served and plain decode speed side by side, and their ratio.
void report(benchmark::State& state, const AssetEntry& entry, Clock::time_point start, Clock::time_point end) {
  const double seconds = std::chrono::duration<double>(end - start).count();
  const double served = seconds > 0 ? static_cast<double>(entry.size) * static_cast<double>(state.iterations()) / seconds / 1e6 : 0;
  const double plain = plain_decode_mb_per_s(entry);
  state.counters["served_MB/s"] = served;
  state.counters["plain_brotli_MB/s"] = plain;
  state.counters["served/plain"] = plain > 0 ? served / plain : 0;
  state.SetLabel(std::string(entry.path) + " (" + std::to_string(entry.size) + " bytes)");
}

void BM_ServeIndexPage(benchmark::State& state) {
  const AssetTable& table = embedded_web_assets();
  const auto index = resolve_asset(table, "/");
  if (!index) {
    state.SkipWithError(index.error().c_str());
    return;
  }
  const std::vector<std::string_view> hashes = table.page_script_hashes((*index)->path);
  const auto start = Clock::now();
  for (auto _ : state) {
    const AssetEntry* entry = resolve_asset(table, "/").value();
    const std::string nonce = new_nonce();
    const std::string policy = page_policy(kPolicy, hashes, nonce, "");
    std::string html = prepare_html(decompress_asset(*entry).value(), policy, nonce, "");
    benchmark::DoNotOptimize(html.data());
  }
  report(state, **index, start, Clock::now());
}
BENCHMARK(BM_ServeIndexPage);

void BM_ServeLargestAsset(benchmark::State& state) {
  const AssetTable& table = embedded_web_assets();
  if (table.entries.empty()) {
    state.SkipWithError("the asset table is empty");
    return;
  }
  const AssetEntry& largest = *std::ranges::max_element(table.entries, {}, &AssetEntry::size);
  const auto start = Clock::now();
  for (auto _ : state) {
    const AssetEntry* entry = resolve_asset(table, largest.path).value();
    std::string bytes = decompress_asset(*entry).value();
    benchmark::DoNotOptimize(bytes.data());
  }
  report(state, largest, start, Clock::now());
}
BENCHMARK(BM_ServeLargestAsset);

// Look-up alone, every path of the table plus a client route that falls back to the page.
void BM_ResolveEveryPath(benchmark::State& state) {
  const AssetTable& table = embedded_web_assets();
  for (auto _ : state) {
    for (const AssetEntry& entry : table.entries) benchmark::DoNotOptimize(resolve_asset(table, entry.path));
    benchmark::DoNotOptimize(resolve_asset(table, "/chat/5"));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (table.entries.size() + 1)));
}
BENCHMARK(BM_ResolveEveryPath);

}  // namespace

BENCHMARK_MAIN();
