// What a tool says about itself: the name the model calls it by, what the model is told, the JSON
// Schema of its arguments and whether a call needs the user's approval.
//
// The model sees only Name, Description and Parameters (the model interface's ToolSpec holds the
// same three, Parameters in the same form, so one copies straight into the other). Permission
// requests and the "tool.permission_required" event carry the JSON form below, which is also the
// form of a permission record's tool spec. Where a tool comes from (Source, CompanyWide,
// CompanyScope) is never serialised.
//
// Thread-safety: a plain value; copies are independent.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/json_value.h"

namespace velmar::toolapi {

// Whether a call needs the user's approval. "readonly" and "none" run without asking and differ
// only in what the settings' tool list tells the user ("readonly": only reads or observes); an
// "ask" tool is approved before each call of a run in "default" mode unless the run already holds
// a grant for it.
using PermissionMode = std::string;
inline constexpr std::string_view kPermissionReadonly = "readonly";
inline constexpr std::string_view kPermissionNone = "none";
inline constexpr std::string_view kPermissionAsk = "ask";

// Where a tool comes from: empty for built-in and extension tools, "mcp" for the tools of an MCP
// server (configured in settings or supplied by a plugin).
using ToolSource = std::string;
inline constexpr std::string_view kToolSourceMCP = "mcp";

struct Spec {
  std::string Name;         // the registry key and the name the model calls; built-ins use snake_case
  std::string Description;  // what the model is told about the tool
  // JSON Schema of the call's arguments: an object schema with "type": "object", "properties" and,
  // for most tools, "required" and "additionalProperties": false.
  std::map<std::string, base::JsonValue> Parameters;
  toolapi::PermissionMode PermissionMode;
  ToolSource Source;
  // Offered to every agent whatever its toolbox's groups and names say (MCP tools); an agent whose
  // toolbox withholds the MCP server named CompanyScope still does not get it.
  bool CompanyWide = false;
  std::string CompanyScope;

  bool operator==(const Spec&) const = default;
};

constexpr auto JsonFields(std::type_identity<Spec>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("name", &Spec::Name), JsonField("description", &Spec::Description),
                    JsonField("parameters", &Spec::Parameters, kNullWhenEmpty),
                    JsonField("permissionMode", &Spec::PermissionMode)};
}

// The Parameters of a tool whose arguments are one object with these properties, of which the
// required ones must be given and no others may: {"type": "object", "properties": ..., "required":
// [...], "additionalProperties": false}. properties is the JSON object of the properties' schemas.
std::map<std::string, base::JsonValue> objectSchema(const base::JsonValue& properties,
                                                    std::initializer_list<std::string_view> required);

}  // namespace velmar::toolapi
