#include "framework/services/second_start_message.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "framework/base64.h"
#include "framework/json/outside_json.h"

namespace tuvimo::framework::services {

using Json = nlohmann::json;

std::string encode_second_start(const SecondStart& start) {
  // The arguments' exact bytes travel in "raw" (base64), so the running instance judges them as a
  // first start would; "args" (invalid UTF-8 replaced) is for an older running build.
  Json raw = Json::array();
  for (const auto& argument : start.arguments) raw.push_back(encode_base64(argument));
  const std::string body = Json{{"args", start.arguments}, {"raw", raw}, {"cwd", start.working_folder}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  std::string out(4, '\0');
  const auto n = static_cast<std::uint32_t>(body.size());
  out[0] = static_cast<char>(n >> 24 & 0xFF);
  out[1] = static_cast<char>(n >> 16 & 0xFF);
  out[2] = static_cast<char>(n >> 8 & 0xFF);
  out[3] = static_cast<char>(n & 0xFF);
  return out + body;
}

std::expected<SecondStart, std::string> decode_second_start(std::string_view body) {
  auto read = read_outside_json(body);
  if (!read) return std::unexpected(read.error());
  const Json& message = *read;
  if (!message.is_object()) return std::unexpected(std::string("not a JSON object"));
  auto args = message.find("args");
  if (args == message.end() || !args->is_array() || args->empty()) {
    return std::unexpected(std::string("`args` is not a non-empty list"));
  }
  SecondStart start;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::unexpected(std::string("an argument is not a text"));
    start.arguments.push_back(arg.get<std::string>());
  }
  if (auto raw = message.find("raw"); raw != message.end()) {
    if (!raw->is_array() || raw->size() != start.arguments.size()) {
      return std::unexpected(std::string("`raw` does not match `args`"));
    }
    for (std::size_t i = 0; i < raw->size(); ++i) {
      const Json& item = (*raw)[i];
      if (!item.is_string()) return std::unexpected(std::string("a raw argument is not a text"));
      const auto& text = item.get_ref<const std::string&>();
      std::vector<std::uint8_t> decoded;
      if (!decode_base64(text, decoded)) return std::unexpected(std::string("a raw argument is not base64"));
      start.arguments[i].assign(decoded.begin(), decoded.end());
    }
  }
  if (auto cwd = message.find("cwd"); cwd != message.end()) {
    if (!cwd->is_string()) return std::unexpected(std::string("`cwd` is not a text"));
    start.working_folder = cwd->get<std::string>();
  }
  return start;
}

}  // namespace tuvimo::framework::services
