// The checks of each kind of MLS vector.
#pragma once

#include "vector_file.h"

namespace dmc::vectors {

void check_crypto_basics(Vector& v);
void check_deserialization(Vector& v);
void check_tree_math(Vector& v);
void check_messages(Vector& v);
void check_key_schedule(Vector& v);
void check_secret_tree(Vector& v);
void check_transcript_hashes(Vector& v);
void check_tree_validation(Vector& v);
void check_treekem(Vector& v);
void check_welcome(Vector& v);
void check_message_protection(Vector& v);
void check_passive_client(Vector& v);  // welcome, handling-commit and random

}  // namespace dmc::vectors
