#pragma once
// The two toast requests of the web client, read from a command's JSON argument (an object by
// key or an array by position), and the one-line XML documents the toasts are built from.

#include <string>
#include <string_view>

#include "framework/ipc/args.h"

namespace tuvimo::toast {

struct MessageToast {
  std::string tag;
  std::string title;
  std::string body;
  std::string reply_placeholder;  // not empty: the toast carries a reply box
  std::string send_label;         // empty: "Send"
  bool silent = false;
};

struct CallToast {
  std::string tag;
  std::string title;
  std::string body;
  std::string accept_label;
  std::string decline_label;
};

// The reasons are the JSON reader's: "missing field `title`", "invalid type: null, expected a
// string", "invalid length 2, expected struct MessageToast with 6 elements", ...
framework::Read<MessageToast> read_message_toast(const framework::Json& value);
framework::Read<CallToast> read_call_toast(const framework::Json& value);

// Safe for XML content and attribute values: the five entities, tab and line feed kept, every
// other control character below U+0020 dropped.
std::string xml_escape(std::string_view text);

std::string build_message_toast_xml(const MessageToast& toast);
std::string build_call_toast_xml(const CallToast& toast);

}  // namespace tuvimo::toast
