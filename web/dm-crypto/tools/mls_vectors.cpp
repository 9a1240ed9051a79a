// mls_vectors KIND FILE: checks the MLS interoperability vectors of one kind. One line per vector,
// "ok" or "FAIL <reason>", then "N passed, M failed"; status 0 only when none failed, 2 when the
// kind is unknown or the file cannot be read.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kinds.h"

using namespace dmc;
using namespace dmc::vectors;

namespace {

struct Kind {
  const char* name;
  void (*check)(Vector&);
};

const Kind kKinds[] = {
    {"crypto-basics", check_crypto_basics},
    {"deserialization", check_deserialization},
    {"tree-math", check_tree_math},
    {"messages", check_messages},
    {"tree-validation", check_tree_validation},
    {"treekem", check_treekem},
    {"key-schedule", check_key_schedule},
    {"secret-tree", check_secret_tree},
    {"transcript-hashes", check_transcript_hashes},
    {"welcome", check_welcome},
    {"message-protection", check_message_protection},
    {"passive-client-welcome", check_passive_client},
    {"passive-client-handling-commit", check_passive_client},
    {"passive-client-random", check_passive_client},
};

int usage(const char* what) {
  std::fprintf(stdout, "mls_vectors: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage("usage: mls_vectors <kind> <file.json>");
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (std::string_view(argv[1]) == k.name) kind = &k;
  if (!kind) return usage((std::string("unknown kind ") + argv[1]).c_str());
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) return usage((std::string("cannot read ") + argv[2]).c_str());
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array())
    return usage((std::string(argv[2]) + " is not a JSON array of vectors").c_str());

  int passed = 0, failed = 0;
  for (const json& j : doc) {
    Vector v(j);
    if (!j.is_object()) v.error("the vector is not an object");
    else kind->check(v);
    if (v.failed()) {
      std::printf("FAIL %s\n", v.failure().c_str());
      ++failed;
    } else {
      std::printf("ok\n");
      ++passed;
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
