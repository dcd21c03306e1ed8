#include "internal/observability/attribute_policy.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <unordered_set>

#include "internal/base/json.h"

namespace velmar::observability {
namespace {

constexpr size_t kMaxAttributes = 64;
constexpr size_t kMaxListTexts = 8;
constexpr int64_t kDetailBudget = 131072;
constexpr size_t kMaxDetailBytes = 262144;
constexpr int kMaxDepth = 16;
constexpr size_t kMaxListElements = 1024;
constexpr size_t kMaxMapEntries = 256;
constexpr size_t kMaxMapKeyBytes = 128;

// The only keys an attribute may have.
constexpr std::array<std::string_view, 47> kAllowedKeys = {
    "gen_ai.provider.name",
    "gen_ai.operation.name",
    "gen_ai.request.model",
    "gen_ai.response.model",
    "gen_ai.request.reasoning.level",
    "gen_ai.response.finish_reasons",
    "provider",
    "model",
    "requested_model",
    "response_model",
    "reasoning_effort",
    "purpose",
    "tool",
    "tool_name",
    "iteration",
    "attempt",
    "error_type",
    "finish_reason",
    "http.request.method",
    "http.route",
    "http.response.status_code",
    "error.type",
    "velmar.queue_wait_ms",
    "velmar.iteration",
    "velmar.logical_call_id",
    "velmar.attempt",
    "velmar.retry_delay_ms",
    "velmar.tool_name",
    "velmar.tool_call_id",
    "velmar.execution_attempt",
    "velmar.permission_allowed",
    "velmar.permission_scope",
    "velmar.permission_required",
    "velmar.context_tokens_before",
    "velmar.context_tokens_after",
    "velmar.forced",
    "velmar.compaction_strategy",
    "velmar.requested_model",
    "velmar.message_count",
    "velmar.tool_count",
    "velmar.first_output_ms",
    "velmar.first_text_ms",
    "velmar.request_duration_ms",
    "velmar.headers_ms",
    "velmar.usage_available",
    "velmar.permission_wait_ms",
    "velmar.transport_attempts",
};

// Sensitive keys, and keys that name free text (prompts, contents, paths, addresses), are never kept.
bool refusedKey(std::string_view key) {
  return sensitiveKey(key) || key.find("prompt") != std::string_view::npos ||
         key.find("content") != std::string_view::npos || key.find("path") != std::string_view::npos ||
         key.find("url") != std::string_view::npos;
}

// The allowed keys that no rule refuses: an attribute is looked up here once, rather than tested
// against every rule each time a span records it.
const std::unordered_set<std::string_view>& keptKeys() {
  static const auto* keys = [] {
    auto* kept = new std::unordered_set<std::string_view>();
    for (std::string_view key : kAllowedKeys) {
      if (!refusedKey(key)) kept->insert(key);
    }
    return kept;
  }();
  return *keys;
}

constexpr std::string_view kLocalPath =
    R"re((^|[\s"'=:])(?:/[A-Za-z0-9_.-]+(?:/[^\s"'<>]*)?|[A-Za-z]:[\\/][^\s"'<>]+))re";
constexpr std::string_view kURL = R"re((https?://[^\s"'<>]+))re";

// The patterns, compiled once; RE2 matches leftmost-first like the rules ask.
struct Patterns {
  RE2 local_path{kLocalPath};
  RE2 url{kURL};
  // The secret patterns and the two above: a text none of them finds is what safeText gives back,
  // in one pass.
  RE2 rewritten{"(?:" + std::string(kSecretMemberPattern) + ")|(?:" + std::string(kSecretTokenPattern) +
                ")|(?:" + std::string(kLocalPath) + ")|(?:" + std::string(kURL) + ")"};
};

const Patterns& patterns() {
  static const auto* compiled = new Patterns();
  return *compiled;
}

// The URL without user information, query and fragment, marked when any was there; "" when it is
// no URL (no host, or a host with characters no host has).
std::string cleanURL(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(kAddressHidden);
  const size_t authority_begin = scheme_end + 3;
  size_t authority_end = url.find_first_of("/?#", authority_begin);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  std::string_view authority = url.substr(authority_begin, authority_end - authority_begin);
  bool removed = false;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
    removed = true;
  }
  if (authority.empty() || authority.find_first_of("\\%{}|^`") != std::string_view::npos) {
    return std::string(kAddressHidden);
  }
  std::string_view rest = url.substr(authority_end);
  if (const size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) {
    rest = rest.substr(0, cut);
    removed = true;
  }
  std::string out(url.substr(0, authority_begin));
  out.append(authority).append(rest);
  if (removed) out.append(kParametersHidden);
  return out;
}

std::string cleanURLs(const std::string& text) {
  std::string out;
  re2::StringPiece input(text);
  re2::StringPiece match;
  const char* copied = text.data();
  while (RE2::FindAndConsume(&input, patterns().url, &match)) {
    out.append(copied, match.data());
    out.append(cleanURL(std::string_view(match.data(), match.size())));
    copied = match.data() + match.size();
  }
  out.append(copied, text.data() + text.size());
  return out;
}

// Names and routes are checked by hand rather than by pattern: every request's span checks both,
// and a regular expression shared by the server's threads costs them more than the rest of the
// span's attributes.
bool letterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "/" and then up to 150 of letters, digits and "_/{}.*$-", after an optional upper-case method and
// one space.
bool routeText(std::string_view text) {
  const size_t method_end = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  if (method_end != std::string_view::npos && method_end > 0 && text[method_end] == ' ') {
    text.remove_prefix(method_end + 1);
  }
  if (text.empty() || text.front() != '/' || text.size() > 151) return false;
  return std::ranges::all_of(text.substr(1), [](char c) {
    return letterOrDigit(c) || std::string_view("_/{}.*$-").find(c) != std::string_view::npos;
  });
}

bool safeAttributeText(const std::string& text) {
  if (!safeName(text)) return false;
  // Each rewriting pattern needs a quote, a space, "-", "_", ".", ":", "=", "/" or a backslash, or
  // (the bare AWS and Google keys) at least 20 characters; of these a name holds only the six below,
  // so a shorter name without them is given back as it is.
  if (text.size() < 20 && text.find_first_of(" -_.:/") == std::string::npos) return true;
  return !RE2::PartialMatch(text, patterns().rewritten) || safeText(text) == text;
}

// Whether an attribute stays; a list keeps its first safe texts.
bool keepAttribute(const std::string& key, base::JsonValue& value) {
  if (!keptKeys().contains(key) || value.IsNull()) return false;
  const base::AnyJson& v = value.Get();
  if (v.is_boolean() || v.is_number()) return true;
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    return (key == "http.route" && routeText(text)) || safeAttributeText(text);
  }
  if (!v.is_array() || !std::ranges::all_of(v, [](const base::AnyJson& e) { return e.is_string(); })) {
    return false;
  }
  base::AnyJson list = base::AnyJson::array();
  for (const auto& element : v) {
    if (list.size() == kMaxListTexts) break;
    if (safeAttributeText(element.get_ref<const std::string&>())) list.push_back(element);
  }
  value = base::JsonValue(std::move(list));
  return true;
}

// Cuts text to at most n bytes, then back to a whole UTF-8 character.
std::string_view cutUtf8(std::string_view text, size_t n) {
  if (text.size() <= n) return text;
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The object or array a text holds as its whole content, or nullopt.
std::optional<base::Json> embeddedDocument(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
  auto parsed = base::ParseJson(text);
  if (!parsed || !parsed->is_structured()) return std::nullopt;
  return std::move(*parsed);
}

struct Redaction {
  int64_t budget = kDetailBudget;
  bool truncated = false;

  base::Json value(const base::Json& v, int depth) {
    if (v.is_null()) return nullptr;
    if (budget <= 0 || depth > kMaxDepth) {
      truncated = true;
      return std::string(kTruncated);
    }
    ++depth;
    switch (v.type()) {
      case base::Json::value_t::boolean:
        budget -= 8;
        return v;
      case base::Json::value_t::number_integer:
      case base::Json::value_t::number_unsigned:
      case base::Json::value_t::number_float:
        budget -= 24;
        return v;
      case base::Json::value_t::string: {
        const auto& text = v.get_ref<const std::string&>();
        std::string_view kept = text;
        if (static_cast<int64_t>(text.size()) > budget) {
          kept = cutUtf8(text, static_cast<size_t>(budget));
          truncated = true;
        }
        budget -= static_cast<int64_t>(kept.size());
        // A text that holds a JSON document (the arguments of a tool call inside a model request)
        // is scrubbed as the document: its members' escaped quotes would hide them from the
        // text patterns.
        if (std::optional<base::Json> inner = embeddedDocument(kept)) {
          budget += static_cast<int64_t>(kept.size());
          return base::EncodeJson(value(*inner, depth));
        }
        return safeText(kept);
      }
      case base::Json::value_t::binary:
        return std::string(kBinaryNotCaptured);
      case base::Json::value_t::array: {
        base::Json out = base::Json::array();
        size_t taken = 0;
        for (const auto& element : v) {
          if (budget <= 0 || taken == kMaxListElements) {
            truncated = true;
            break;
          }
          out.push_back(value(element, depth));
          ++taken;
        }
        return out;
      }
      case base::Json::value_t::object: {
        base::Json out = base::Json::object();
        size_t taken = 0;
        for (const auto& [key, entry] : v.items()) {
          if (budget <= 0 || taken == kMaxMapEntries) {
            truncated = true;
            break;
          }
          std::string kept_key(cutUtf8(key, kMaxMapKeyBytes));
          if (kept_key.size() < key.size()) truncated = true;
          budget -= static_cast<int64_t>(kept_key.size()) + 8;
          out[kept_key] = sensitiveKey(key) ? base::Json(std::string(kRedacted)) : value(entry, depth);
          ++taken;
        }
        return out;
      }
      default:
        return "[未采集]";
    }
  }
};

}  // namespace

bool safeName(std::string_view text) {
  return !text.empty() && text.size() <= 160 && std::ranges::all_of(text, [](char c) {
    return letterOrDigit(c) || std::string_view("_.:/ -").find(c) != std::string_view::npos;
  });
}

bool sensitiveKey(std::string_view key) {
  static constexpr std::array<std::string_view, 13> kWords = {
      "authorization", "apikey",           "cookie",   "password", "secret",    "accesstoken", "refreshtoken",
      "privatekey",    "reasoningcontent", "thinking", "base64",   "imagedata", "audiodata"};
  std::string folded;
  folded.reserve(key.size());
  for (char c : key) {
    if (c == '_' || c == '-') continue;
    folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return std::ranges::any_of(kWords,
                             [&](std::string_view word) { return folded.find(word) != std::string::npos; });
}

std::string safeText(std::string_view text) {
  std::string out = WithoutSecrets(text);
  RE2::GlobalReplace(&out, patterns().local_path, "\\1[本地路径]");
  return cleanURLs(out);
}

Attributes cleanAttributes(Attributes attributes) {
  size_t kept = 0;
  for (auto it = attributes.begin(); it != attributes.end();) {
    if (kept == kMaxAttributes || !keepAttribute(it->first, it->second)) {
      it = attributes.erase(it);
    } else {
      ++kept;
      ++it;
    }
  }
  return attributes;
}

namespace {

constexpr std::string_view kRecognisedPurposes[] = {
    "chat",           "http",          "recovery",           "reminder",           "team_name",
    "compaction",     "model_probe",   "self_review",        "internal_agent",     "memory_extract",
    "assistant_profile", "longmemory-phase2", "memory_extraction", "context_compaction", "memory_consolidate",
    "internal_compaction", "memory_consolidation"};

// The keys that may leave the process, a subset of kAllowedKeys.
constexpr std::array<std::string_view, 26> kExportedKeys = {
    "error.type",
    "http.route",
    "http.request.method",
    "http.response.status_code",
    "gen_ai.provider.name",
    "gen_ai.request.model",
    "gen_ai.operation.name",
    "gen_ai.response.model",
    "gen_ai.request.reasoning.level",
    "gen_ai.response.finish_reasons",
    "velmar.attempt",
    "velmar.iteration",
    "velmar.tool_name",
    "velmar.headers_ms",
    "velmar.tool_count",
    "velmar.first_text_ms",
    "velmar.message_count",
    "velmar.queue_wait_ms",
    "velmar.retry_delay_ms",
    "velmar.first_output_ms",
    "velmar.usage_available",
    "velmar.execution_attempt",
    "velmar.permission_allowed",
    "velmar.request_duration_ms",
    "velmar.context_tokens_after",
    "velmar.context_tokens_before",
};

bool remoteAttributeAllowed(std::string_view key) {
  return std::ranges::find(kExportedKeys, key) != kExportedKeys.end();
}

std::optional<TelemetryValue> telemetryValue(const base::AnyJson& v) {
  if (v.is_boolean()) return TelemetryValue(v.get<bool>());
  // Unsigned numbers are not exported.
  if (v.is_number_unsigned()) return std::nullopt;
  if (v.is_number_integer()) return TelemetryValue(v.get<int64_t>());
  if (v.is_number_float()) return TelemetryValue(v.get<double>());
  if (v.is_string()) return TelemetryValue(v.get<std::string>());
  if (v.is_array() && std::ranges::all_of(v, [](const base::AnyJson& e) { return e.is_string(); })) {
    return TelemetryValue(v.get<std::vector<std::string>>());
  }
  return std::nullopt;
}

}  // namespace

std::string boundedPurpose(std::string_view purpose) {
  for (std::string_view known : kRecognisedPurposes) {
    if (purpose == known) return std::string(known);
  }
  return "other";
}

TelemetryAttributes exportAttributes(std::string_view purpose, const Attributes& attributes) {
  TelemetryAttributes out;
  out.emplace_back("velmar.purpose", boundedPurpose(purpose));
  for (const auto& [key, value] : attributes) {
    if (!remoteAttributeAllowed(key) || value.IsNull()) continue;
    if (auto exported = telemetryValue(value.Get())) setTelemetryAttribute(out, key, std::move(*exported));
  }
  return out;
}

std::pair<base::Json, bool> redactDetail(const base::Json& value) {
  Redaction redaction;
  base::Json redacted = redaction.value(value, 0);
  std::string encoded;
  try {
    encoded = base::EncodeJson(redacted);
  } catch (...) {
    return {std::string(kDetailTooLarge), true};
  }
  if (encoded.size() > kMaxDetailBytes) return {std::string(kDetailTooLarge), true};
  return {std::move(redacted), redaction.truncated};
}

}  // namespace velmar::observability
