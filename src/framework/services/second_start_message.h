#pragma once
// The message a later start sends the running instance: its arguments and working folder.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::framework::services {

struct SecondStart {
  std::vector<std::string> arguments;  // the executable path first
  std::string working_folder;
};

// The wire form of a hand-over, the length prefix included.
std::string encode_second_start(const SecondStart& start);
// One message body (without the prefix); an error text for anything malformed.
std::expected<SecondStart, std::string> decode_second_start(std::string_view body);

}  // namespace tuvimo::framework::services
