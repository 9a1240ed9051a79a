// The four spell commands through the dispatcher: their limits, early answers and errors.

#include <gtest/gtest.h>

#include "app/commands/dispatcher.h"
#include "commands_fixtures.h"
#include "platform/fake/fake_spell_checker.h"
#include "spellcheck/spell_checker.h"

namespace tuvimo::app::commands {
namespace {

using framework::Json;
using testing::Answer;
using testing::make_call;
using testing::QueueRuntime;

struct SpellCommands : ::testing::Test {
  SpellCommands() {
    en = factory.install("en-US", {"the"});
    factory.install("fr-FR", {});
    services.spellcheck = &service;
  }
  Answer run(std::string command, Json args) {
    auto call = make_call(std::move(command), std::move(args));
    EXPECT_TRUE(dispatch_command(call.invocation, runtime, services));
    runtime.run_all();
    return call.answer->value_or(Answer{});
  }

  platform::fake::FakeSpellCheckerFactory factory;
  std::shared_ptr<platform::fake::FakeSpellChecker> en;
  spellcheck::SpellCheckService service{factory};
  QueueRuntime runtime;
  CommandServices services;
};

TEST_F(SpellCommands, TextsOverTheByteLimitOrBlankAnswerEmptyWithoutAskingTheDictionary) {
  struct Case {
    std::string text;
    bool checked;
  };
  const std::vector<Case> cases = {
      {std::string(15997, 'x') + " ab", true},  // 16000 bytes
      {std::string(15998, 'x') + " ab", false},
      {[] {
         std::string s;
         for (int i = 0; i < 8001; ++i) s += "я";
         return s;
       }(),
       false},
      {" \t\r\n\xE2\x80\x83", false},
  };
  for (const Case& c : cases) {
    const int before = en->checks;
    Answer answer = run("spell_check_text", Json{{"text", c.text}, {"cyrillic", {"ru-RU"}}, {"latin", {"en-US"}}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(en->checks > before, c.checked) << c.text.size();
    if (c.checked) {
      EXPECT_EQ(answer.value, Json::parse(R"([{"start":0,"length":15997},{"start":15998,"length":2}])"));
    } else {
      EXPECT_EQ(answer.value, Json::array());
    }
  }
  EXPECT_EQ(factory.created_count("ru-RU"), 1);  // only the checked text looked its groups up
  // The untrimmed text is checked: leading blanks count.
  EXPECT_EQ(run("spell_check_text", Json{{"text", "   teh"}, {"cyrillic", Json::array()}, {"latin", {"en-US"}}}).value,
            Json::parse(R"([{"start":3,"length":3}])"));
}

TEST_F(SpellCommands, SuggestTrimsCutsAndUsesTheFirstFourTags) {
  en->suggestions["teh"] = {"the"};
  Answer blank = run("spell_suggest", Json{{"word", "  \t "}, {"languages", {"en-US"}}});
  EXPECT_EQ(blank.value, Json::parse(R"({"misspelled":false,"suggestions":[],"language":""})"));
  EXPECT_EQ(en->checks, 0);

  EXPECT_EQ(run("spell_suggest", Json{{"word", " teh\n"}, {"languages", {"xx", "en-US"}}}).value,
            Json::parse(R"({"misspelled":true,"suggestions":["the"],"language":"en-US"})"));
  // A dictionary only for the fifth tag is never used.
  EXPECT_EQ(run("spell_suggest", Json{{"word", "teh"}, {"languages", {"a", "b", "c", "d", "en-US"}}}).value["language"],
            "");

  run("spell_suggest", Json{{"word", std::string(70, 'q')}, {"languages", {"en-US"}}});
  EXPECT_EQ(en->last_checked, std::string(64, 'q'));
  const auto cyrillic = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "ы";
    return s;
  };
  run("spell_add_word", Json{{"word", " " + std::string(35, 'z') + cyrillic(35)}, {"language", "en-US"}});
  EXPECT_EQ(en->last_added, std::string(35, 'z') + cyrillic(29));
}

TEST_F(SpellCommands, LanguagesTestTheFirstSixteenAndAddWordAnswersItsErrors) {
  Json tags = Json::array();
  for (int i = 0; i < 16; ++i) tags.push_back("x" + std::to_string(i));
  tags.push_back("en-US");
  tags.push_back("fr-FR");
  EXPECT_EQ(run("spell_languages", Json{{"languages", tags}}).value, Json::array());
  EXPECT_EQ(run("spell_languages", Json{{"languages", {"fr-FR", "zz", "en-US"}}}).value,
            Json::parse(R"(["fr-FR","en-US"])"));

  Answer missing = run("spell_add_word", Json{{"word", "teh"}, {"language", "de-DE"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "no dictionary for de-DE");
  Answer added = run("spell_add_word", Json{{"word", "teh"}, {"language", "en-US"}});
  EXPECT_TRUE(added.ok);
  EXPECT_EQ(added.value, Json(nullptr));
}

}  // namespace
}  // namespace tuvimo::app::commands
