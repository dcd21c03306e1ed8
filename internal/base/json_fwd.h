// The names of the JSON library's two value types, for headers that only pass such a value along
// (a parameter taken by reference, a result declared and built in a .cpp file). Including this
// costs a few declarations; the codec itself (internal/base/json.h, the JSON library's whole
// header) is then included only by the .cpp files that build, read or encode values.
//
// A header whose records hold a free-form value uses base::JsonValue (json_value.h) instead: a
// complete type that copies and compares without the JSON library.
//
// Thread-safety: declarations only.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace velmar::base {

using Json = nlohmann::ordered_json;  // keeps key order: what records write
using AnyJson = nlohmann::json;       // a free-form value: object keys sorted

}  // namespace velmar::base
