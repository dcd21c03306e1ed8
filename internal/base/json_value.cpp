/*
 * Defines the JsonValue members that need the JSON library: the constructors and factories wrap
 * their argument in an AnyJson, while the queries, comparison and printing read it back through
 * Get().
 */
#include "internal/base/json_value.h"

#include <ostream>

#include "internal/base/json.h"

namespace velmar::base {

JsonValue::JsonValue(bool value) : JsonValue(AnyJson(value)) {}
JsonValue::JsonValue(double value) : JsonValue(AnyJson(value)) {}
JsonValue::JsonValue(const char* text) : JsonValue(AnyJson(text)) {}
JsonValue::JsonValue(std::string_view text) : JsonValue(AnyJson(text)) {}
JsonValue::JsonValue(const std::string& text) : JsonValue(AnyJson(text)) {}
JsonValue JsonValue::FromInteger(int64_t value) { return AnyJson(value); }
JsonValue JsonValue::FromUnsigned(uint64_t value) { return AnyJson(value); }

bool JsonValue::IsNull() const { return Get().is_null(); }

bool JsonValue::IsEmpty() const { return IsEmptyValue(Get()); }

bool JsonValue::Equals(const JsonValue& other) const {
  // Copies share one content and two default values both hold nullptr, so the pointer test settles
  // those cases without comparing the values.
  return content_ == other.content_ || Get() == other.Get();
}

std::ostream& JsonValue::Print(std::ostream& out) const { return out << EncodeJson(Get()); }

}  // namespace velmar::base
