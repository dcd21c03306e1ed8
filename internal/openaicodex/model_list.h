// The Codex model list: the entries the backend offers the signed-in account, filtered by the
// program's version, and the built-in list shown whenever the backend cannot answer.
//
// The backend answers {"models": [{"slug","display_name","description","minimal_client_version",
// "supported_in_api","visibility"}, ...]} (other members ignored). An entry is kept when its
// trimmed slug is not empty, "supported_in_api" is true, "visibility" is not exactly "hide", the
// catalogue version meets its minimal version, and no earlier kept entry has the same trimmed slug.
//
// Versions are "MAJOR.MINOR.PATCH" with an optional leading "v" and suffixes after "-" or "+"
// ignored; each part a non-negative decimal 64-bit integer. An empty minimum is always met; a
// minimum or current version that does not parse is never met.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"

namespace velmar::openaicodex {

struct Model {
  std::string ID;  // the slug: the model name of the provider "openai-codex"
  std::string DisplayName;
  std::string Description;

  bool operator==(const Model&) const = default;
};

constexpr auto JsonFields(std::type_identity<Model>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &Model::ID), JsonField("displayName", &Model::DisplayName),
                    JsonField("description", &Model::Description, kEmpty)};
}

// gpt-5.5, gpt-5.4, gpt-5.4-mini, gpt-5.3-codex-spark, without descriptions.
std::vector<Model> FallbackModels();

// The catalogue version used when the program's own does not parse.
inline constexpr std::string_view kFallbackCatalogVersion = "0.147.0";

using Version = std::array<int64_t, 3>;
std::optional<Version> ParseVersion(std::string_view text);
bool ClientVersionAtLeast(std::string_view current, std::string_view minimum);
// The version sent as "client_version": client_version without one leading "v" (a suffix stays),
// or kFallbackCatalogVersion when it does not parse.
std::string CatalogClientVersion(std::string_view client_version);

// The kept entries of a model-list answer, in the backend's order. Fails when the body is not such
// an answer (a member of the wrong kind included); an answer that keeps nothing gives an empty list.
base::Result<std::vector<Model>> ParseModelList(std::string_view body, std::string_view catalog_version);

}  // namespace velmar::openaicodex
