#include "internal/longmemory/secret_text.h"

#include <re2/re2.h>

namespace velmar::longmemory {
namespace {

// A JSON member whose name holds a secret word: group 1 is the quoted name with its colon.
const RE2& secretMembers() {
  static const RE2 pattern(
      R"re((?i)("(?:[^"\\]*(?:authorization|api[_-]?key|cookie|password|secret|access[_-]?token|refresh[_-]?token|private[_-]?key)[^"\\]*)"\s*:\s*)("(?:\\.|[^"\\])*"|[^,}\s]+))re");
  return pattern;
}

// Bearer credentials, tokens with a published secret prefix (OpenAI-style "sk-", GitHub classic
// "ghp_" and the like and fine-grained "github_pat_", the five Slack kinds), and assignments to a
// secret-sounding name. A prefix counts only at the start of a word, so the system's own IDs
// ("task-…", "remtask-…") are no keys.
const RE2& secretTokens() {
  static const RE2 pattern(
      R"re((?i)(bearer\s+[^\s"',;]+|\b(?:sk-|gh[pousr]_|github_pat_|xox[abprs]-)[A-Za-z0-9_-]{8,}|(?:api[_-]?key|access[_-]?token|password|secret)\s*[:=]\s*[^\s,;]+))re");
  return pattern;
}

}  // namespace

std::string withoutSecrets(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, secretMembers(), R"(\1"[已脱敏]")");
  RE2::GlobalReplace(&out, secretTokens(), std::string(kSecretMarker));
  return out;
}

}  // namespace velmar::longmemory
