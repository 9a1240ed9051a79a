// Spell checking on the system's dictionaries: a 16000-byte message of Russian and English with
// many mistakes checked by the service, beside enchant_dict_check over the same words in the same
// run (aim: within 1.3 times); and suggestions for misspelt words, p95 beside the page's 1500 ms.
// Needs the hunspell ru_RU and en_US dictionaries; runs with a temporary HOME.

#include <benchmark/benchmark.h>

#include <enchant.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "spellcheck/spell_checker.h"
#include "spellcheck/spell_text.h"

namespace {

using namespace tuvimo;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kCyrillic = {"ru-RU", "uk-UA"};
const std::vector<std::string> kLatin = {"en-US", "en-GB"};

// About every third word misspelt, the scripts mixed.
std::string mixed_text(std::size_t bytes) {
  static const char* const words[] = {"Превед", "мир",   "and",    "teh",   "cat",     "сигодня", "хорошая",
                                      "погода", "recieve", "the",  "letter", "пожалуста", "ответь", "quikly",
                                      "друг",   "machine", "малако", "world", "definately", "книга"};
  std::string text;
  for (std::size_t i = 0;; ++i) {
    const std::string word = words[i % std::size(words)];
    if (text.size() + word.size() + 1 > bytes) break;
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

void use_temporary_home() {
  static const std::filesystem::path home = [] {
    auto dir = std::filesystem::temp_directory_path() / ("tuvimo-spell-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
  }();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
}

// Seconds per pass of enchant_dict_check over the words the service checks, each with its
// script's dictionary.
double plain_enchant_seconds(const std::string& text) {
  EnchantBroker* broker = enchant_broker_init();
  EnchantDict* ru = enchant_broker_request_dict(broker, "ru_RU");
  EnchantDict* en = enchant_broker_request_dict(broker, "en_US");
  double best = 1e9;
  if (ru && en) {
    const std::vector<spellcheck::TextWord> words = spellcheck::split_words(text);
    for (int round = 0; round < 5; ++round) {
      const auto start = Clock::now();
      int wrong = 0;
      for (const auto& word : words) {
        EnchantDict* dict = word.cyrillic ? ru : word.ascii_letter ? en : nullptr;
        if (dict && enchant_dict_check(dict, word.utf8.data(), static_cast<ssize_t>(word.utf8.size())) != 0) ++wrong;
      }
      benchmark::DoNotOptimize(wrong);
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  if (ru) enchant_broker_free_dict(broker, ru);
  if (en) enchant_broker_free_dict(broker, en);
  enchant_broker_free(broker);
  return best;
}

void BM_CheckSixteenThousandBytes(benchmark::State& state) {
  use_temporary_home();
  auto factory = platform::make_system_spell_checker_factory();
  spellcheck::SpellCheckService service(*factory);
  const std::string text = mixed_text(16000);
  std::size_t errors = service.check_spelling(text, kCyrillic, kLatin).size();  // opens the dictionaries
  if (errors == 0) {
    state.SkipWithError("no dictionaries: install hunspell-ru and hunspell-en-us");
    return;
  }
  double best = 1e9;
  for (auto _ : state) {
    const auto start = Clock::now();
    errors = service.check_spelling(text, kCyrillic, kLatin).size();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(errors);
  }
  const double plain = plain_enchant_seconds(text);
  state.counters["check_ms"] = best * 1e3;
  state.counters["plain_enchant_ms"] = plain * 1e3;
  state.counters["check/plain"] = plain > 0 ? best / plain : 0;
  state.counters["errors"] = static_cast<double>(errors);
  state.SetLabel(std::to_string(text.size()) + " bytes, aim check/plain <= 1.3");
}
BENCHMARK(BM_CheckSixteenThousandBytes)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SuggestP95(benchmark::State& state) {
  use_temporary_home();
  auto factory = platform::make_system_spell_checker_factory();
  spellcheck::SpellCheckService service(*factory);
  const char* const misspelt[] = {"teh", "recieve", "quikly", "definately", "Превед", "сигодня", "пожалуста", "малако"};
  service.suggest_spelling("teh", kLatin);  // opens the dictionaries
  service.suggest_spelling("Превед", kCyrillic);
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string word = misspelt[i++ % std::size(misspelt)];
    const bool cyrillic = static_cast<unsigned char>(word[0]) >= 0x80;
    const auto start = Clock::now();
    auto answer = service.suggest_spelling(word, cyrillic ? kCyrillic : kLatin);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(answer);
  }
  std::ranges::sort(ms);
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["client_limit_ms"] = 1500;
  state.SetLabel("aim p95 well under the client's 1500 ms");
}
BENCHMARK(BM_SuggestP95)->Unit(benchmark::kMillisecond)->Iterations(80);

}  // namespace

BENCHMARK_MAIN();
