#include <enchant.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/spell_checker.h"

namespace tuvimo::platform {
namespace {

// "ru-RU" -> "ru_RU"; empty for a tag with anything but ASCII letters, digits, '-' and '_' (the
// tag ends in a file name inside enchant).
std::string enchant_tag(std::string_view tag) {
  std::string out;
  for (char c : tag) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '-' || c == '_') {
      out += '_';
    } else if (u < 0x80 && std::isalnum(u)) {
      out += c;
    } else {
      return {};
    }
  }
  if (out.empty() || out.front() == '_') return {};
  return out;
}

bool same_tag(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

class EnchantBrokerHandle {
 public:
  EnchantBrokerHandle() : broker_(enchant_broker_init()) {
    if (broker_) enchant_broker_set_ordering(broker_, "*", "hunspell");
  }
  ~EnchantBrokerHandle() {
    if (broker_) enchant_broker_free(broker_);
  }
  EnchantBrokerHandle(const EnchantBrokerHandle&) = delete;
  EnchantBrokerHandle& operator=(const EnchantBrokerHandle&) = delete;
  EnchantBroker* get() const { return broker_; }

 private:
  EnchantBroker* broker_;
};

class EnchantSpellChecker final : public PlatformSpellChecker {
 public:
  EnchantSpellChecker(std::shared_ptr<EnchantBrokerHandle> broker, EnchantDict* dict)
      : broker_(std::move(broker)), dict_(dict) {}
  ~EnchantSpellChecker() override {
    std::lock_guard lock(broker_mutex());
    enchant_broker_free_dict(broker_->get(), dict_);
  }

  bool check(std::string_view word) override {
    if (word.empty()) return true;
    return enchant_dict_check(dict_, word.data(), static_cast<ssize_t>(word.size())) <= 0;
  }

  std::vector<std::string> suggest(std::string_view word) override {
    std::vector<std::string> out;
    if (word.empty()) return out;
    std::size_t count = 0;
    char** list = enchant_dict_suggest(dict_, word.data(), static_cast<ssize_t>(word.size()), &count);
    if (!list) return out;
    for (std::size_t i = 0; i < count; ++i) {
      if (list[i]) out.emplace_back(list[i]);
    }
    enchant_dict_free_string_list(dict_, list);
    return out;
  }

  std::expected<void, std::string> add(std::string_view word) override {
    // Enchant asserts on an empty word instead of answering.
    if (word.empty()) return std::unexpected(std::string("an empty word cannot be added to the dictionary"));
    enchant_dict_add(dict_, word.data(), static_cast<ssize_t>(word.size()));
    if (const char* error = enchant_dict_get_error(dict_); error && *error) return std::unexpected(std::string(error));
    return {};
  }

  // Requests and frees of dictionaries go through one broker, which is not thread-safe.
  static std::mutex& broker_mutex() {
    static std::mutex mutex;
    return mutex;
  }

 private:
  std::shared_ptr<EnchantBrokerHandle> broker_;
  EnchantDict* dict_;
};

class EnchantSpellCheckerFactory final : public SpellCheckerFactory {
 public:
  std::shared_ptr<PlatformSpellChecker> create(std::string_view tag) override {
    const std::string wanted = enchant_tag(tag);
    if (wanted.empty()) return nullptr;
    std::lock_guard lock(EnchantSpellChecker::broker_mutex());
    if (!broker_->get()) return nullptr;
    // Only a dictionary of exactly this tag: enchant alone would answer "en-AU" with "en_US".
    struct Found {
      std::string_view wanted;
      std::string name;
    } found{wanted, {}};
    enchant_broker_list_dicts(
        broker_->get(),
        [](const char* lang_tag, const char*, const char*, const char*, void* data) {
          auto* f = static_cast<Found*>(data);
          if (f->name.empty() && lang_tag && same_tag(lang_tag, f->wanted)) f->name = lang_tag;
        },
        &found);
    if (found.name.empty()) return nullptr;
    EnchantDict* dict = enchant_broker_request_dict(broker_->get(), found.name.c_str());
    if (!dict) return nullptr;
    return std::make_shared<EnchantSpellChecker>(broker_, dict);
  }

 private:
  std::shared_ptr<EnchantBrokerHandle> broker_ = std::make_shared<EnchantBrokerHandle>();
};

}  // namespace

std::unique_ptr<SpellCheckerFactory> make_system_spell_checker_factory() {
  return std::make_unique<EnchantSpellCheckerFactory>();
}

bool is_letter_or_mark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

}  // namespace tuvimo::platform
