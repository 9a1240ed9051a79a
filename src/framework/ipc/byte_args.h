#pragma once
// The byte arguments of one call, as its message carries them: inline, as base64 texts beside the
// JSON arguments (`bytes: {key: text}`), or sent ahead over the document's lane and named by their
// upload tokens (`uploads: {key: token}`).

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/ipc/upload_store.h"

namespace tuvimo::framework {

using ByteArgs = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

// Every byte argument by key: the inline texts decoded (each text is emptied as it is read, so a
// large one is not held twice) and the uploads claimed from `store` for `owner`. Every upload the
// message names is claimed, so none stays behind when the call is refused. The refusal names the
// command and the argument, never a token.
std::expected<ByteArgs, std::string> read_byte_args(std::string_view command, nlohmann::json* inline_bytes,
                                                    const nlohmann::json* uploads, UploadStore& store,
                                                    std::uint64_t owner);

}  // namespace tuvimo::framework
