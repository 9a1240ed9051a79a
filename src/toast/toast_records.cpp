#include "toast/toast_records.h"

#include <array>
#include <optional>

namespace tuvimo::toast {
namespace {

using framework::FieldReader;
using framework::record_fields;
using framework::Json;
using framework::Read;

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t':
      case '\n': out += c; break;
      default:
        // Bytes of multi-byte characters are all 0x80 or above: only ASCII controls drop.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
}

Read<std::string> string_field(const Json* value) {
  if (!value) return std::string();  // absent: the shape error or the default reports it
  return framework::read_string(*value);
}

}  // namespace

Read<MessageToast> read_message_toast(const Json& value) {
  static constexpr std::array<std::string_view, 6> kNames = {"tag", "title", "body", "replyPlaceholder", "sendLabel",
                                                             "silent"};
  TUVIMO_READ(fields, record_fields(value, "MessageToast", kNames, 3));
  std::array<std::string, 5> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    TUVIMO_READ(text, string_field(fields.values[i]));
    texts[i] = std::move(text);
  }
  bool silent = false;
  if (fields.values[5]) {
    TUVIMO_READ(flag, framework::read_bool(*fields.values[5]));
    silent = flag;
  }
  if (fields.shape) return std::unexpected(std::move(*fields.shape));
  return MessageToast{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]),
                      std::move(texts[3]), std::move(texts[4]), silent};
}

Read<CallToast> read_call_toast(const Json& value) {
  static constexpr std::array<std::string_view, 5> kNames = {"tag", "title", "body", "acceptLabel", "declineLabel"};
  TUVIMO_READ(fields, record_fields(value, "CallToast", kNames, 5));
  std::array<std::string, 5> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    TUVIMO_READ(text, string_field(fields.values[i]));
    texts[i] = std::move(text);
  }
  if (fields.shape) return std::unexpected(std::move(*fields.shape));
  return CallToast{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3]),
                   std::move(texts[4])};
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string build_message_toast_xml(const MessageToast& toast) {
  std::string out;
  out.reserve(160 + toast.title.size() + toast.body.size() + toast.reply_placeholder.size());
  out += R"(<toast launch="open"><visual><binding template="ToastGeneric"><text hint-maxLines="1">)";
  append_escaped(out, toast.title);
  out += "</text><text>";
  append_escaped(out, toast.body);
  out += "</text></binding></visual>";
  if (!toast.reply_placeholder.empty()) {
    out += R"(<actions><input id="reply" type="text" placeHolderContent=")";
    append_escaped(out, toast.reply_placeholder);
    out += R"("/><action content=")";
    append_escaped(out, toast.send_label.empty() ? std::string_view("Send") : std::string_view(toast.send_label));
    out += R"(" arguments="reply" hint-inputId="reply" activationType="foreground"/></actions>)";
  }
  if (toast.silent) out += R"(<audio silent="true"/>)";
  out += "</toast>";
  return out;
}

std::string build_call_toast_xml(const CallToast& toast) {
  std::string out;
  out.reserve(300 + toast.title.size() + toast.body.size());
  out += R"(<toast launch="open" scenario="incomingCall"><visual><binding template="ToastGeneric"><text>)";
  append_escaped(out, toast.title);
  out += "</text><text>";
  append_escaped(out, toast.body);
  out += R"(</text></binding></visual><actions><action content=")";
  append_escaped(out, toast.accept_label);
  out += R"(" arguments="accept" activationType="foreground"/><action content=")";
  append_escaped(out, toast.decline_label);
  out += R"(" arguments="decline" activationType="foreground"/></actions><audio silent="true"/></toast>)";
  return out;
}

}  // namespace tuvimo::toast
