/*
 * Reduces a provider's usage object to whole-number counts. ParseUsage passes each top-level value
 * through Count, which sends fractions to FromDouble and texts to FromText; a value that gives no
 * count is skipped rather than failing the whole object. It then fills in two common keys from
 * provider-specific places, using NestedInteger for the detail objects.
 */
#include "internal/llm/openai/usage.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "internal/base/json.h"

namespace velmar::llm::openai {
namespace {

// The range is tested before the cast, because converting a double that does not fit is undefined
// in C++. The lower bound itself, -2^63, does fit, hence the strict comparison.
std::optional<int64_t> FromDouble(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<int64_t> FromText(const std::string& s) {
  // Without this, an empty text would pass the end-of-string test below and count as 0.
  if (s.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // Integers are tried first because a double cannot hold every value above 2^53. Texts such as
  // "12.5" stop at the point and go on to strtod; "4x" fails both.
  const long long n = std::strtoll(s.c_str(), &end, 10);
  if (errno == 0 && end != nullptr && *end == '\0') return static_cast<int64_t>(n);
  // An overflow in strtoll leaves errno set, which would make the strtod result look failed.
  errno = 0;
  const double d = std::strtod(s.c_str(), &end);
  if (errno != 0 || end == nullptr || *end != '\0') return std::nullopt;
  return FromDouble(d);
}

std::optional<int64_t> Count(const base::AnyJson& v) {
  if (v.is_number_integer()) {
    int64_t n = 0;
    if (!base::FromJson(v, n)) return std::nullopt;  // past the 64-bit range
    return n;
  }
  if (v.is_number_float()) return FromDouble(v.get<double>());
  if (v.is_string()) return FromText(v.get_ref<const std::string&>());
  return std::nullopt;
}

// details.key when details is an object holding an integer there.
std::optional<int64_t> NestedInteger(const base::AnyJson& usage, const char* details, const char* key) {
  auto d = usage.find(details);
  if (d == usage.end() || !d->is_object()) return std::nullopt;
  auto v = d->find(key);
  // Stricter than the top level: fractions and numbers in texts are not taken here. A null counts
  // as absent, so the caller moves on to its next source.
  if (v == d->end() || !v->is_number_integer()) return std::nullopt;
  return Count(*v);
}

}  // namespace

base::Result<std::map<std::string, int64_t>> ParseUsage(const base::AnyJson& usage) {
  std::map<std::string, int64_t> out;
  if (usage.is_null()) return out;
  if (!usage.is_object())
    return base::Fail("json: cannot unmarshal " + std::string(usage.type_name()) + " into usage");
  for (auto it = usage.begin(); it != usage.end(); ++it) {
    if (auto n = Count(it.value())) out[it.key()] = *n;
  }
  // Looks at the collected counts, not the raw object, so a key sent as null is treated as not
  // sent. A hit count of 0 still wins over the nested value.
  if (!out.contains("cache_read_input_tokens")) {
    if (auto it = out.find("prompt_cache_hit_tokens"); it != out.end()) {
      out["cache_read_input_tokens"] = it->second;
    } else if (auto cached = NestedInteger(usage, "prompt_tokens_details", "cached_tokens")) {
      out["cache_read_input_tokens"] = *cached;
    }
  }
  if (!out.contains("reasoning_tokens")) {
    if (auto r = NestedInteger(usage, "completion_tokens_details", "reasoning_tokens")) {
      out["reasoning_tokens"] = *r;
    } else if (auto r2 = NestedInteger(usage, "output_tokens_details", "reasoning_tokens")) {
      out["reasoning_tokens"] = *r2;
    }
  }
  return out;
}

}  // namespace velmar::llm::openai
