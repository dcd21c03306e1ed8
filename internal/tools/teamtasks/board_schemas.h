// The pieces of the board tools' argument schemas that several tools share.
//
// Thread-safety: pure functions.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "internal/base/json_fwd.h"
#include "internal/base/json_value.h"
#include "internal/toolapi/tool_description.h"

namespace velmar::tools::teamtasks {

base::AnyJson stringProperty(std::string_view description = "");
base::AnyJson stringListProperty(std::string_view description = "");
base::AnyJson integerProperty(int minimum);
base::AnyJson priorityProperty();
// "id" and "expected_revision" (an integer of at least 1), which every change of a task names.
base::AnyJson taskRevisionProperties();
// The properties of a new task; with_team adds "team_id".
base::AnyJson teamTaskCreateSchema(bool with_team);

// {"type": "object", "properties": ..., "additionalProperties": false} with "required" when any
// key is.
std::map<std::string, base::JsonValue> boardSchema(const base::AnyJson& properties,
                                                   std::initializer_list<std::string_view> required);

// A board tool's spec; every board tool but the two readers has the permission mode "none".
toolapi::Spec boardSpec(std::string_view name, std::string_view description,
                        std::map<std::string, base::JsonValue> parameters,
                        std::string_view mode = toolapi::kPermissionNone);

}  // namespace velmar::tools::teamtasks
