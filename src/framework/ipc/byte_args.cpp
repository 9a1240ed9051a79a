#include "framework/ipc/byte_args.h"

#include <optional>

#include "framework/base64.h"

namespace tuvimo::framework {
namespace {

std::string invalid(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

}  // namespace

std::expected<ByteArgs, std::string> read_byte_args(std::string_view command, nlohmann::json* inline_bytes,
                                                    const nlohmann::json* uploads, UploadStore& store,
                                                    std::uint64_t owner) {
  ByteArgs out;
  std::optional<std::string> refusal;
  auto refuse = [&refusal](std::string why) {
    if (!refusal) refusal = std::move(why);
  };
  if (uploads && !uploads->is_object()) {
    refuse("invalid byte arguments for command `" + std::string(command) + "`: `uploads` is not an object");
  } else if (uploads) {
    for (auto it = uploads->begin(); it != uploads->end(); ++it) {
      if (!it->is_string()) {
        refuse(invalid(command, it.key(), "invalid byte argument"));
        continue;
      }
      auto bytes = store.take(owner, it->get_ref<const std::string&>());
      if (!bytes) refuse(invalid(command, it.key(), "the upload it names is unknown, used or expired"));
      else out.emplace(it.key(), std::move(*bytes));
    }
  }
  if (refusal) return std::unexpected(std::move(*refusal));
  // Inline texts are decoded in place; an object that is not one is ignored, as it always was.
  if (inline_bytes && inline_bytes->is_object()) {
    for (auto it = inline_bytes->begin(); it != inline_bytes->end(); ++it) {
      if (out.contains(it.key())) return std::unexpected(invalid(command, it.key(), "given both inline and uploaded"));
      std::vector<std::uint8_t> decoded;
      if (!it->is_string() || !decode_base64(it->get_ref<const std::string&>(), decoded)) {
        return std::unexpected(invalid(command, it.key(), "invalid byte argument"));
      }
      it->get_ref<std::string&>().clear();
      it->get_ref<std::string&>().shrink_to_fit();
      out.emplace(it.key(), std::move(decoded));
    }
  }
  return out;
}

}  // namespace tuvimo::framework
