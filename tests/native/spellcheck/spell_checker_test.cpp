// The spell checker against scripted dictionaries: words and their UTF-16 ranges, the two groups,
// the cache, suggestions and the user's words.

#include <gtest/gtest.h>

#include "platform/fake/fake_spell_checker.h"
#include "spellcheck/spell_checker.h"
#include "spellcheck/spell_text.h"

namespace tuvimo::spellcheck {
namespace {

using platform::fake::FakeSpellCheckerFactory;
using Tags = std::vector<std::string>;

TEST(SpellWords, SplitsLettersAndMarksWithInnerJoiners) {
  struct Case {
    std::string text;
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> words;  // word, start, length
  };
  const std::vector<Case> cases = {
      {"don't -stop- now", {{"don't", 0, 5}, {"stop", 7, 4}, {"now", 13, 3}}},
      {"кто-то’s", {{"кто-то’s", 0, 8}}},
      {"a--b x1y 'q'", {{"a", 0, 1}, {"b", 3, 1}, {"x", 5, 1}, {"y", 7, 1}, {"q", 10, 1}}},
      // A combining acute stays in its word; the emoji outside the BMP counts two units.
      {"cafe\xCC\x81 \xF0\x9F\x98\x80teh", {{"cafe\xCC\x81", 0, 5}, {"teh", 8, 3}}},
      // An invalid byte reads as U+FFFD, which no word holds.
      {"ab\xFF" "cd", {{"ab", 0, 2}, {"cd", 3, 2}}},
      {"  \t\n", {}},
  };
  for (const Case& c : cases) {
    auto words = split_words(c.text);
    ASSERT_EQ(words.size(), c.words.size()) << c.text;
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].utf8, std::get<0>(c.words[i])) << c.text;
      EXPECT_EQ(words[i].start, std::get<1>(c.words[i])) << c.text;
      EXPECT_EQ(words[i].length, std::get<2>(c.words[i])) << c.text;
    }
  }
}

TEST(SpellWords, TrimsUnicodeSpaceAndCutsByCharacters) {
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x83\t teh \xC2\xA0\n"), "teh");  // em space, no-break space
  EXPECT_EQ(trim_unicode_space(" \xE3\x80\x80 "), "");                    // ideographic space
  EXPECT_EQ(first_chars("привет", 3), "при");
  EXPECT_EQ(first_chars("ab", 64), "ab");
  EXPECT_TRUE(is_valid_utf8("привет \xEF\xBF\xBD"));  // a real U+FFFD is valid
  EXPECT_FALSE(is_valid_utf8("a\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // an overlong form
}

struct SpellService : ::testing::Test {
  SpellService() {
    ru = factory.install("ru-RU", {"мир", "кот"});
    en = factory.install("en-US", {"and", "cat", "the", "café"});
  }
  FakeSpellCheckerFactory factory;
  std::shared_ptr<platform::fake::FakeSpellChecker> ru, en;
  SpellCheckService service{factory};
};

TEST_F(SpellService, EachGroupChecksOnlyItsOwnScriptAndRangesCountUtf16) {
  const std::string text = "Превед мир and teh cat \xF0\x9F\x98\x80teh é café Ωμέγα";
  auto errors = service.check_spelling(text, Tags{"ru-RU"}, Tags{"en-US"});
  EXPECT_EQ(errors, (std::vector<SpellingError>{{0, 6}, {15, 3}, {25, 3}}));
  // Neither dictionary saw the other script's words, nor words of neither script.
  EXPECT_EQ(ru->checks, 2);
  EXPECT_EQ(en->checks, 5);
}

TEST_F(SpellService, TheFirstTagWithADictionaryServesItsGroupAndUnknownTagsAreAskedOnce) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(service.check_spelling("котт", Tags{"uk-UA", "ru-RU"}, Tags{"xx-XX"}),
              (std::vector<SpellingError>{{0, 4}}));
  }
  EXPECT_EQ(factory.created_count("uk-UA"), 1);
  EXPECT_EQ(factory.created_count("xx-XX"), 1);
  EXPECT_EQ(factory.created_count("ru-RU"), 1);
  // Tags are compared byte for byte: another spelling is another entry.
  EXPECT_TRUE(service.check_spelling("котт", Tags{"ru-ru"}, {}).empty());
  EXPECT_EQ(factory.created_count("ru-ru"), 1);
}

TEST_F(SpellService, AGroupReadsAtMost500Errors) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "zzq ";
  text += "котт";
  auto errors = service.check_spelling(text, Tags{"ru-RU"}, Tags{"en-US"});
  ASSERT_EQ(errors.size(), 501u);  // 500 from the Latin group, the Cyrillic one's own
  EXPECT_EQ(errors.back().start, 2400u);
  EXPECT_EQ(errors[499].start, 499u * 4);
}

TEST_F(SpellService, SuggestionsLeaveOutTheWordBlanksRepeatsAndInvalidTextAndStopAtSix) {
  en->suggestions["teh"] = {"teh", "the", "", "the", "\xFF" "bad", "ten", "tea", "tee", "eh", "tech", "tel"};
  auto answer = service.suggest_spelling("teh", Tags{"xx-XX", "en-US"});
  EXPECT_TRUE(answer.misspelled);
  EXPECT_EQ(answer.language, "en-US");
  EXPECT_EQ(answer.suggestions, (Tags{"the", "ten", "tea", "tee", "eh", "tech"}));

  auto right = service.suggest_spelling("cat", Tags{"en-US"});
  EXPECT_FALSE(right.misspelled);
  EXPECT_TRUE(right.suggestions.empty());
  EXPECT_EQ(right.language, "en-US");
  EXPECT_EQ(en->suggests, 1);  // a correct word asks for nothing

  auto none = service.suggest_spelling("teh", Tags{"xx-XX"});
  EXPECT_FALSE(none.misspelled);
  EXPECT_EQ(none.language, "");
}

TEST_F(SpellService, SupportedLanguagesKeepOrderAndRepeats) {
  EXPECT_EQ(service.supported_spell_languages(Tags{"ru-RU", "xx-XX", "ru-RU"}), (Tags{"ru-RU", "ru-RU"}));
  EXPECT_EQ(factory.created_count("xx-XX"), 1);
  EXPECT_TRUE(service.supported_spell_languages({}).empty());
}

TEST_F(SpellService, AddingWordsAndItsErrors) {
  EXPECT_EQ(service.add_spelling_word("teh", "xx-XX").error(), "no dictionary for xx-XX");
  ASSERT_TRUE(service.add_spelling_word("teh", "en-US"));
  EXPECT_TRUE(service.check_spelling("teh", {}, Tags{"en-US"}).empty());
  en->add_error = "the word list cannot be written";
  EXPECT_EQ(service.add_spelling_word("tehh", "en-US").error(), "the word list cannot be written");
}

TEST_F(SpellService, AFactoryFailureLeavesEveryLaterLookupWithoutADictionary) {
  factory.throwing_tag = "de-DE";
  EXPECT_THROW(service.supported_spell_languages(Tags{"de-DE"}), std::runtime_error);
  EXPECT_TRUE(service.supported_spell_languages(Tags{"en-US", "ru-RU"}).empty());
  EXPECT_TRUE(service.check_spelling("teh котт", Tags{"ru-RU"}, Tags{"en-US"}).empty());
  EXPECT_EQ(service.suggest_spelling("teh", Tags{"en-US"}).language, "");
  EXPECT_EQ(service.add_spelling_word("teh", "en-US").error(), "no dictionary for en-US");
}

}  // namespace
}  // namespace tuvimo::spellcheck
