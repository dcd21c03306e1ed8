/*
 * Turns the backend's model-list JSON into the Model values shown to the user, and supplies the
 * built-in list. ParseModelList decodes the body into Entry records, then drops or keeps each one,
 * asking ClientVersionAtLeast whether the catalogue version is new enough. That comparison and
 * CatalogClientVersion both rest on ParseVersion, so the version sent to the backend and the one
 * used for filtering follow the same syntax. No state is kept between calls.
 */
#include "internal/openaicodex/model_list.h"

#include <charconv>
#include <set>

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::openaicodex {
namespace {

struct Entry {
  std::string Slug;
  std::string DisplayName;
  std::string Description;
  std::string MinimalClientVersion;
  bool SupportedInAPI = false;
  std::string Visibility;
};

constexpr auto JsonFields(std::type_identity<Entry>) {
  using base::JsonField;
  return std::tuple{JsonField("slug", &Entry::Slug),
                    JsonField("display_name", &Entry::DisplayName),
                    JsonField("description", &Entry::Description),
                    JsonField("minimal_client_version", &Entry::MinimalClientVersion),
                    JsonField("supported_in_api", &Entry::SupportedInAPI),
                    JsonField("visibility", &Entry::Visibility)};
}

struct Answer {
  std::vector<Entry> Models;
};

constexpr auto JsonFields(std::type_identity<Answer>) {
  using base::JsonField;
  return std::tuple{JsonField("models", &Answer::Models)};
}

}  // namespace

std::vector<Model> FallbackModels() {
  return {{"gpt-5.5", "GPT-5.5", ""},
          {"gpt-5.4", "GPT-5.4", ""},
          {"gpt-5.4-mini", "GPT-5.4 mini", ""},
          {"gpt-5.3-codex-spark", "GPT-5.3 Codex Spark", ""}};
}

std::optional<Version> ParseVersion(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  // When the mark is absent, find gives npos and substr keeps the whole text. Cutting twice
  // handles both suffixes together: "1.5.0+build-7" becomes "1.5.0+build", then "1.5.0".
  text = text.substr(0, text.find('-'));
  text = text.substr(0, text.find('+'));
  Version v{};
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = text.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;  // exactly three parts
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v[i]);
    // from_chars stops at the first non-digit, so without the ptr check "1x" would pass as 1.
    // Overflow arrives through ec.
    if (ec != std::errc() || ptr != part.data() + part.size() || v[i] < 0) return std::nullopt;
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }
  return v;
}

bool ClientVersionAtLeast(std::string_view current, std::string_view minimum) {
  if (base::TrimSpace(minimum).empty()) return true;
  const auto have = ParseVersion(current);
  const auto want = ParseVersion(minimum);
  if (!have || !want) return false;
  // Arrays compare element by element as numbers, so 1.10.0 is above 1.9.9.
  return *have >= *want;
}

std::string CatalogClientVersion(std::string_view client_version) {
  if (!ParseVersion(client_version)) return std::string(kFallbackCatalogVersion);
  if (client_version.starts_with('v')) client_version.remove_prefix(1);
  return std::string(client_version);
}

base::Result<std::vector<Model>> ParseModelList(std::string_view body, std::string_view catalog_version) {
  VELMAR_ASSIGN_OR_RETURN(Answer answer, base::FromJsonText<Answer>(body));
  std::vector<Model> out;
  std::set<std::string, std::less<>> seen;
  for (const Entry& e : answer.Models) {
    const std::string slug(base::TrimSpace(e.Slug));
    if (slug.empty() || !e.SupportedInAPI || e.Visibility == "hide") continue;
    if (!ClientVersionAtLeast(catalog_version, e.MinimalClientVersion)) continue;
    // Must stay after the filters: a rejected entry then does not claim its slug, and a later
    // acceptable one with the same slug is still kept.
    if (!seen.insert(slug).second) continue;
    std::string display(base::TrimSpace(e.DisplayName));
    out.push_back({slug, display.empty() ? slug : display, std::string(base::TrimSpace(e.Description))});
  }
  return out;
}

}  // namespace velmar::openaicodex
