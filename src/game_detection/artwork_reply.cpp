#include "game_detection/artwork_reply.h"

#include <nlohmann/json.hpp>

namespace tuvimo::game_detection {
namespace {

using Json = nlohmann::json;

enum class Frame { TopObject, TopArray, HitList, HitObject, HitArray };
enum class Expect { TopValue, Key, ResultsValue, TopArrayElement, Hit, UrlValue, Skip, Nothing };
enum class Kind { Scalar, Null, String, Object, Array };

struct Level {
  Frame frame;
  int elements = 0;
  bool url_seen = false;
};

// The platform parser walks the tokens without recursion; this handler keeps the reader's own
// three levels on a small stack and only counts the depth of what it skips.
class ReplyReader final : public nlohmann::json_sax<Json> {
 public:
  ItunesResponse response;

  bool null() override { return value(Kind::Null, nullptr); }
  bool boolean(bool) override { return value(Kind::Scalar, nullptr); }
  bool number_integer(number_integer_t) override { return value(Kind::Scalar, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::Scalar, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::Scalar, nullptr); }
  bool string(string_t& text) override { return value(Kind::String, &text); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return enter() && value(Kind::Object, nullptr); }
  bool start_array(std::size_t) override { return enter() && value(Kind::Array, nullptr); }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool key(string_t& name) override {
    if (skipping_) return true;
    Level& level = levels_.back();
    if (level.frame == Frame::TopObject) {
      if (name != "results") {
        expect_ = Expect::Skip;
      } else {
        if (results_seen_) return false;
        results_seen_ = true;
        expect_ = Expect::ResultsValue;
      }
    } else {  // HitObject
      if (name != "artworkUrl100") {
        expect_ = Expect::Skip;
      } else {
        if (level.url_seen) return false;
        level.url_seen = true;
        expect_ = Expect::UrlValue;
      }
    }
    return true;
  }

 private:
  bool enter() { return ++depth_ <= kMaxReplyDepth; }

  bool leave() {
    --depth_;
    if (skipping_) {
      if (--skip_depth_ == 0) {
        skipping_ = false;
        after_value();
      }
      return true;
    }
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.frame == Frame::HitArray && level.elements == 0) return false;  // the element is required
    after_value();
    return true;
  }

  void push(Frame frame, Expect next) {
    levels_.push_back({frame});
    expect_ = next;
  }

  // Where the reader stands once a value of the current level is complete.
  void after_value() {
    if (levels_.empty()) {
      expect_ = Expect::Nothing;
      return;
    }
    Level& level = levels_.back();
    switch (level.frame) {
      case Frame::TopObject:
      case Frame::HitObject: expect_ = Expect::Key; break;
      case Frame::HitList: expect_ = Expect::Hit; break;
      case Frame::TopArray: ++level.elements; expect_ = Expect::Nothing; break;
      case Frame::HitArray: ++level.elements; expect_ = Expect::Nothing; break;
    }
  }

  bool value(Kind kind, std::string* text) {
    if (skipping_) {
      if (kind == Kind::Object || kind == Kind::Array) ++skip_depth_;
      return true;
    }
    switch (expect_) {
      case Expect::Skip:
        if (kind == Kind::Object || kind == Kind::Array) {
          skipping_ = true;
          skip_depth_ = 1;
        } else {
          after_value();
        }
        return true;
      case Expect::TopValue:
        if (kind == Kind::Object) push(Frame::TopObject, Expect::Key);
        else if (kind == Kind::Array) push(Frame::TopArray, Expect::TopArrayElement);
        else return false;
        return true;
      case Expect::ResultsValue:
      case Expect::TopArrayElement:
        if (kind != Kind::Array) return false;
        push(Frame::HitList, Expect::Hit);
        return true;
      case Expect::Hit:
        if (kind == Kind::Object) push(Frame::HitObject, Expect::Key);
        else if (kind == Kind::Array) push(Frame::HitArray, Expect::UrlValue);
        else return false;
        response.results.emplace_back();
        return true;
      case Expect::UrlValue:
        if (kind == Kind::String) response.results.back().artworkUrl100 = std::move(*text);
        else if (kind != Kind::Null) return false;
        after_value();
        return true;
      case Expect::Key:
      case Expect::Nothing: return false;  // a second element where only one may stand
    }
    return false;
  }

  std::vector<Level> levels_;
  Expect expect_ = Expect::TopValue;
  bool results_seen_ = false;
  bool skipping_ = false;
  std::size_t skip_depth_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<ItunesResponse> read_artwork_reply(std::string_view body) {
  ReplyReader reader;
  bool ok = false;
  try {
    ok = Json::sax_parse(body.begin(), body.end(), &reader, Json::input_format_t::json, true, false);
  } catch (...) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return std::move(reader.response);
}

}  // namespace tuvimo::game_detection
