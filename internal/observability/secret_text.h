// The one scrubber of secrets in free text. The diagnostics (attribute_policy.h, which also hides
// local paths and URL parameters) and long-term memory (which keeps paths and addresses: they are
// what a memory is about) both pass texts through here, so a key format learnt once is hidden
// from every place a text may be kept.
//
// Two patterns (RE2 syntax, leftmost-first), applied in this order:
// - a JSON member whose name holds a secret word (authorization, api key, cookie, password, secret,
//   access or refresh token, private key) keeps its quoted name and gets the value "[已脱敏]";
// - a secret token becomes "[已脱敏]": a bearer credential; a token with a published key prefix
//   (OpenAI-style "sk-", the GitHub kinds "ghp_"… and "github_pat_", the five Slack kinds, Tavily
//   "tvly-"); an AWS access key ID ("AKIA"/"ASIA" and 16 capitals or digits); a Google API key
//   ("AIza" and 35 more); a JSON Web Token (three base64url parts, the first opening with "eyJ");
//   a Zhipu key (32 hexadecimal digits, ".", at least 16 letters or digits); a PEM or OpenSSH
//   private key block, to its END line or, when cut off, to the end of the text; an assignment to
//   a secret-sounding name ("api_key=…", "password: …").
// A prefix or key counts only at the start of a word, so the system's own IDs ("task-…") are no
// keys.
//
// Thread-safety: a pure function; the patterns are compiled once, on first use.
#pragma once

#include <string>
#include <string_view>

namespace velmar::observability {

inline constexpr std::string_view kRedacted = "[已脱敏]";

// The two patterns, for callers that look for them together with patterns of their own.
inline constexpr std::string_view kSecretMemberPattern =
    R"re((?i)("(?:[^"\\]*(?:authorization|api[_-]?key|cookie|password|secret|access[_-]?token|refresh[_-]?token|private[_-]?key)[^"\\]*)"\s*:\s*)("(?:\\.|[^"\\])*"|[^,}\s]+))re";
inline constexpr std::string_view kSecretTokenPattern =
    R"re((?i)(bearer\s+[^\s"',;]+|\b(?:sk-|gh[pousr]_|github_pat_|xox[abprs]-|tvly-)[A-Za-z0-9_-]{8,}|(?-i:\b(?:AKIA|ASIA)[A-Z0-9]{16}\b|\bAIza[A-Za-z0-9_-]{35}|\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)|\b[0-9a-f]{32}\.[a-z0-9]{16,}|-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----(?s:.*?)(?:-----END (?:[A-Z0-9]+ )*PRIVATE KEY-----|\z)|(?:api[_-]?key|access[_-]?token|password|secret)\s*[:=]\s*[^\s,;]+))re";

// text with its secret members and secret tokens replaced as described above.
std::string WithoutSecrets(std::string_view text);

}  // namespace velmar::observability
