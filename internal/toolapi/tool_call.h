// Reading a call's arguments and answering it: the small rules every tool shares.
//
// Arguments arrive as the model wrote them, decoded from JSON, so a number may be an integer or a
// floating-point value and any key may hold a value of the wrong kind; these readers never fail,
// they fall back to a default.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/domain/message.h"

namespace velmar::toolapi {

using ToolArguments = decltype(domain::ToolCall::Arguments);

// An integer as it stands; a floating-point number truncated toward zero (saturating at the int64
// range); text that is a base-10 integer with an optional sign and nothing else; anything else
// (absent, null, a boolean, other text, an object) gives fallback. No bounds are applied.
int64_t intArg(const ToolArguments& arguments, std::string_view key, int64_t fallback);

// An integer as it stands (saturating at the int64 range); a floating-point number truncated toward
// zero; anything else, text of digits included, and an absent key give 0. Unlike intArg, a revision
// read this way cannot come from text, so a model that quotes it sees the revision conflict.
int64_t integerArg(const ToolArguments& arguments, std::string_view key);

// The items of an array argument as text (argumentText), each trimmed, empty ones dropped, order
// and repeats kept; any other value, a single text included, and an absent key give no items.
std::vector<std::string> stringSliceArg(const ToolArguments& arguments, std::string_view key);

// The argument when it is text, otherwise empty.
std::string stringArg(const ToolArguments& arguments, std::string_view key);

// The argument when it is a boolean, otherwise false.
bool boolArg(const ToolArguments& arguments, std::string_view key);

// A value as text: a string as it is, a number or boolean in its plain form ("4", "2.5", "true"),
// null as "<nil>", an object or array as compact JSON. Nothing is trimmed.
std::string argumentText(const base::AnyJson& value);

// The first of the keys present in the arguments, whatever its value, as text (argumentText). No
// key present gives empty text.
std::string stringArgAny(const ToolArguments& arguments, std::initializer_list<std::string_view> keys);

// The first of the keys whose value reads as a boolean: a boolean as it is, or text that, trimmed
// and lower-cased, is "1", "y", "yes", "true" (true) or "0", "n", "no", "false" (false). Keys of any
// other value are passed over. nullopt when no key gives a boolean.
std::optional<bool> boolArgAny(const ToolArguments& arguments, std::initializer_list<std::string_view> keys);

// The result of call carrying content for the model; is_error marks a refusal the model can
// correct.
domain::ToolResult callResult(const domain::ToolCall& call, std::string content, bool is_error = false);

}  // namespace velmar::toolapi
