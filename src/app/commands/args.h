#pragma once
// The shell's own commands read their arguments with the framework's checked reader; its names
// are used here unqualified.

#include "framework/ipc/args.h"

namespace tuvimo::app::commands {

using framework::ArgReader;
using framework::Bytes;
using framework::bytes_json;
using framework::describe_json;
using framework::FieldReader;
using framework::invalid_type;
using framework::invalid_value;
using framework::Json;
using framework::missing_field;
using framework::PendingRecord;
using framework::Read;
using framework::read_bool;
using framework::read_bytes;
using framework::read_i32;
using framework::read_i64;
using framework::read_list;
using framework::read_number;
using framework::read_pending_record;
using framework::read_string;
using framework::read_string_list;
using framework::read_string_map;
using framework::read_u32;
using framework::read_u64;
using framework::read_u8;
using framework::record_object;
using framework::StringMap;

}  // namespace tuvimo::app::commands
